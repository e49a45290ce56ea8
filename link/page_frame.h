// The page frame: the one message the program sends to the transmitter.
//
//   0x19 | 'R' | address field | 0x8A | message | 0x18     (the bytes: base/frame_bytes.h)
//
// The address field is the pager address as seven decimal digits with leading zeros. There is no
// length field, checksum or escaping. The whole frame is at most 255 bytes and always ends with
// 0x18: a message longer than the room left is cut to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/frame_bytes.h"
#include "base/short_text.h"

namespace kestrani {

// The pager addresses a frame can carry: 21-bit POCSAG addresses from 8 up.
constexpr std::int32_t kLowestAddress = 8;
constexpr std::int32_t kHighestAddress = 2097151;  // the largest 21-bit number

// The bytes a frame leaves for the message beside the address part of such an address ('R' and
// seven digits): 255 less start, address part, separator and end.
constexpr std::size_t kFramingBytes = 3;  // start, separator, end
constexpr std::size_t kMessageRoom = kLongestFrame - kFramingBytes - (1 + kAddressDigits);

// "R" followed by the address as seven decimal digits, e.g. R0000008.
ShortText AddressPart(std::int32_t address);

// The message as it fits into a frame beside the given address part.
ShortText MessageAsSent(const ShortText& message, std::size_t addressPartLength);

// Start byte, address part, separator, message, end byte.
ShortText BuildPageFrame(const ShortText& addressPart, const ShortText& message);

}  // namespace kestrani
