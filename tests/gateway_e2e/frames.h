// Page frames as the simulator receives them, for the gateway's end-to-end tests.
//
// PageFrame is the frame a page to an address must arrive as: 0x19 'R', the address as seven
// digits, 0x8A, the message bytes (Windows-1252), 0x18. SplitFrames cuts the bytes the simulator
// logged into frames (each ending with 0x18) and reads their address and text; bytes that do not
// make a well-formed frame come back with address -1 and the raw bytes as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gateway_e2e {

std::string PageFrame(std::int32_t address, std::string_view cp1252Text);

struct ReceivedFrame {
  std::int32_t address = -1;
  std::string text;
};

std::vector<ReceivedFrame> SplitFrames(const std::string& bytes);

// The pages the frames carried, in order: a frame's text, or the texts of the pages the gateway
// joined into it (" | " between them), each with the frame's address. For tests whose texts
// hold no " | " of their own.
std::vector<ReceivedFrame> PagesOnAir(const std::vector<ReceivedFrame>& frames);

// How many of the frames carry exactly this text.
std::size_t CountText(const std::vector<ReceivedFrame>& frames, const std::string& text);

}  // namespace gateway_e2e
