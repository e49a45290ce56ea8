#include "gateway/tap/tap_checksum.h"

namespace kestrani {

namespace {

constexpr std::uint32_t kSevenBits = 0x7F;
constexpr std::uint32_t kNibble = 0xF;
constexpr char kNibbleBase = 0x30;

}  // namespace

std::uint32_t TapBlockSum(std::string_view bytes) {
  std::uint32_t sum = 0;
  for (const char c : bytes) sum += static_cast<unsigned char>(c) & kSevenBits;
  return sum;
}

std::string TapChecksumText(std::uint32_t sum) {
  std::string text(kTapChecksumLength, kNibbleBase);
  for (std::size_t i = 0; i < kTapChecksumLength; ++i) {
    const auto shift = static_cast<unsigned>(4 * (kTapChecksumLength - 1 - i));
    text[i] = static_cast<char>(kNibbleBase + ((sum >> shift) & kNibble));
  }
  return text;
}

bool TapChecksumMatches(std::uint32_t sum, std::string_view received) {
  return received == TapChecksumText(sum);
}

}  // namespace kestrani
