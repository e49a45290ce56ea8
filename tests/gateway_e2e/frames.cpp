#include "tests/gateway_e2e/frames.h"

#include <cstdio>

namespace gateway_e2e {
namespace {

constexpr char kStart = '\x19';
constexpr char kSeparator = '\x8A';
constexpr char kEnd = '\x18';
constexpr std::size_t kHeadLength = 10;  // start, 'R', seven digits, separator

bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

ReceivedFrame ReadFrame(const std::string& frame) {
  ReceivedFrame read;
  read.text = frame;
  if (frame.size() < kHeadLength + 1 || frame[0] != kStart || frame[1] != 'R' ||
      frame[kHeadLength - 1] != kSeparator || !AllDigits(frame.substr(2, 7))) {
    return read;
  }
  read.address = std::stoi(frame.substr(2, 7));
  read.text = frame.substr(kHeadLength, frame.size() - kHeadLength - 1);
  return read;
}

}  // namespace

std::string PageFrame(std::int32_t address, std::string_view cp1252Text) {
  char head[16];
  std::snprintf(head, sizeof head, "%cR%07d%c", kStart, static_cast<int>(address), kSeparator);
  return head + std::string(cp1252Text) + kEnd;
}

std::vector<ReceivedFrame> SplitFrames(const std::string& bytes) {
  std::vector<ReceivedFrame> frames;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    const std::size_t end = bytes.find(kEnd, begin);
    const std::size_t stop = end == std::string::npos ? bytes.size() : end + 1;
    frames.push_back(ReadFrame(bytes.substr(begin, stop - begin)));
    begin = stop;
  }
  return frames;
}

std::vector<ReceivedFrame> PagesOnAir(const std::vector<ReceivedFrame>& frames) {
  constexpr std::string_view kJoint = " | ";
  std::vector<ReceivedFrame> pages;
  for (const ReceivedFrame& frame : frames) {
    std::string_view rest = frame.text;
    for (;;) {
      const std::size_t joint = rest.find(kJoint);
      pages.push_back({frame.address, std::string(rest.substr(0, joint))});
      if (joint == std::string_view::npos) break;
      rest.remove_prefix(joint + kJoint.size());
    }
  }
  return pages;
}

std::size_t CountText(const std::vector<ReceivedFrame>& frames, const std::string& text) {
  std::size_t count = 0;
  for (const ReceivedFrame& frame : frames) count += frame.text == text ? 1 : 0;
  return count;
}

}  // namespace gateway_e2e
