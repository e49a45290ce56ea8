/*
 * Builds the TAP blocks of a page and frames them. Control characters in a field are escaped as
 * SUB pairs, and the escaped message is cut into pieces that never split a pair. Each piece is
 * wrapped in STX and US, or in CR ETX for the last, and TapFramed appends the checksum from
 * SevenBitSum and SumText.
 */
#include "panel/tap_block.h"

#include <algorithm>

namespace kestrani::panel {

namespace {

unsigned SevenBitSum(std::string_view bytes) {
  unsigned sum = 0;
  // The high bit is masked off, so 8-bit bytes add only their 7-bit value.
  for (const char byte : bytes) sum += static_cast<unsigned char>(byte) & 0x7Fu;
  return sum;
}

std::string SumText(unsigned sum) {
  // Only the low 12 bits are kept. Example: 0x1A3 gives '1', ':' (0x30 + 0xA), '3'.
  sum &= 0xFFFu;
  return {static_cast<char>(0x30 + ((sum >> 8) & 0xF)),
          static_cast<char>(0x30 + ((sum >> 4) & 0xF)), static_cast<char>(0x30 + (sum & 0xF))};
}

// The escaped message cut in pieces of at most most bytes, an escape pair never split.
std::vector<std::string> Pieces(const std::string& escaped, std::size_t most) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < escaped.size()) {
    std::size_t length = std::min(most, escaped.size() - at);
    // Every SUB leads an escape pair (the byte after it is 0x40 or above).
    if (at + length < escaped.size() && escaped[at + length - 1] == tap::kSub) {
      // Example: with most 3 and "ab" SUB "C", the first piece shrinks to "ab" so the pair starts
      // the next piece. With most 1 and a piece of just SUB, it grows to 2 instead.
      length += length == 1 ? 1 : -1;
    }
    pieces.push_back(escaped.substr(at, length));
    at += length;
  }
  // An empty message still yields one empty piece, hence one block.
  if (pieces.empty()) pieces.emplace_back();
  return pieces;
}

}  // namespace

std::string TapChecksum(std::string_view stxThroughEnd) {
  return SumText(SevenBitSum(stxThroughEnd));
}

std::string TapEscape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (const char c : field) {
    if (static_cast<unsigned char>(c) < 0x20) {
      out += tap::kSub;
      out += static_cast<char>(c + 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> TapPageBlocks(std::string_view pagerId, std::string_view message,
                                       std::size_t maxMessageBytes) {
  const std::vector<std::string> pieces =
      Pieces(TapEscape(message), std::max<std::size_t>(maxMessageBytes, 1));
  std::vector<std::string> blocks;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string block(1, tap::kStx);
    if (i == 0) block += TapEscape(pagerId) + tap::kCr;
    block += pieces[i];
    if (i + 1 < pieces.size()) {
      block += tap::kUs;
    } else {
      block += tap::kCr;
      block += tap::kEtx;
    }
    blocks.push_back(block);
  }
  return blocks;
}

std::string TapFramed(std::string_view block, bool corrupt) {
  // Corruption adds 1 to the sum before the 12-bit mask.
  return std::string(block) + SumText(SevenBitSum(block) + (corrupt ? 1u : 0u)) + tap::kCr;
}

}  // namespace kestrani::panel
