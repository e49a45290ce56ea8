// The bytes that frame a page on the wire, for the program that sends it and the simulator that
// receives it:
//
//   0x19 | 'R' | address field of seven digits | 0x8A | message | 0x18
//
// A frame is at most 255 bytes. The transmitter's answer starts with the same 0x19.
#pragma once

#include <cstddef>

namespace kestrani {

inline constexpr char kFrameStart = '\x19';
inline constexpr char kFrameSeparator = '\x8A';
inline constexpr char kFrameEnd = '\x18';
inline constexpr std::size_t kLongestFrame = 255;
inline constexpr std::size_t kAddressDigits = 7;

}  // namespace kestrani
