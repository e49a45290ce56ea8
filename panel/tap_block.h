// TAP 1.8 blocks as the panel's sender builds them.
//
//   STX field CR { field CR } ETX checksum CR
//
// TapChecksum: the sum of the 7-bit values of every byte from STX through the ETX, ETB or US that
// ends the block, as three characters, one per 4-bit nibble (the low 12 bits), each 0x30 + the
// nibble. TapEscape: a control character inside a field goes as SUB and the character + 0x40.
// TapPageBlocks: the blocks of one page, each without its checksum: the pager id whole in the
// first block, then the message, at most maxMessageBytes bytes of it (as sent, escapes counted,
// never split inside one) in each block. A block that ends inside the message ends with US, the
// last ends CR ETX; an empty message is one block with an empty field. TapFramed: a block with its
// checksum and CR, the checksum off by one when corrupt (to see the other side NAK it). Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrani::panel {

namespace tap {
inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEot = 0x04;
inline constexpr char kAck = 0x06;
inline constexpr char kCr = 0x0D;
inline constexpr char kNak = 0x15;
inline constexpr char kEtb = 0x17;
inline constexpr char kSub = 0x1A;
inline constexpr char kEsc = 0x1B;
inline constexpr char kRs = 0x1E;
inline constexpr char kUs = 0x1F;
}  // namespace tap

// The most message bytes in one block: a block stays within the 250 data characters of the
// protocol with a pager id of 16 characters.
inline constexpr std::size_t kTapMostBlockBytes = 230;

std::string TapChecksum(std::string_view stxThroughEnd);

std::string TapEscape(std::string_view field);

std::vector<std::string> TapPageBlocks(std::string_view pagerId, std::string_view message,
                                       std::size_t maxMessageBytes);

std::string TapFramed(std::string_view block, bool corrupt);

}  // namespace kestrani::panel
