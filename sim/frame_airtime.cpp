/*
 * Gives the airtime of a checked frame, and formats an airtime as one line. A malformed frame, or
 * an address that does not parse, gives nothing.
 */
#include "sim/frame_airtime.h"

#include <cstdint>

#include "base/decimal_text.h"

namespace kestrani {

std::optional<Airtime> FrameAirtime(const FrameVerdict& verdict, unsigned bitRate) {
  if (!verdict.wellFormed) return std::nullopt;
  // The parse is bounded by 9999999, the largest seven-digit address, and the cast below narrows
  // it to 32 bits.
  const std::optional<std::uint64_t> address = ParseDecimal(verdict.address, 9999999);
  if (!address) return std::nullopt;
  return PageAirtime(static_cast<std::uint32_t>(*address), verdict.message.size(), bitRate);
}

std::string AirtimeLine(const Airtime& airtime) {
  return "airtime: " + std::to_string(airtime.bits) + " bits, " +
         std::to_string(airtime.milliseconds) + " ms";
}

}  // namespace kestrani
