// The checksum of a TAP block: the sum of the 7-bit values of its characters from STX to the
// ETX, ETB or US that ends it (both included), sent as three characters, one for each 4-bit
// nibble of the sum's low twelve bits, most significant first, each 0x30 + the nibble. The
// block STX "123" CR "ABC" CR ETX sums to 379 = 0x17B and is sent with "17;".
//
// TapBlockSum adds up the 7-bit values of the bytes given (the parity bit of each is dropped);
// TapChecksumText gives the three characters of a sum; TapChecksumMatches says whether three
// received characters are those of a sum (anything of another length is not).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrani {

constexpr std::size_t kTapChecksumLength = 3;

std::uint32_t TapBlockSum(std::string_view bytes);
std::string TapChecksumText(std::uint32_t sum);
bool TapChecksumMatches(std::uint32_t sum, std::string_view received);

}  // namespace kestrani
