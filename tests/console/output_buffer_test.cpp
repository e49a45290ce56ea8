/*
 * Checks that the output buffer passes 256 bytes to the draw callback as soon as it holds that
 * many, keeps any remainder until Flush, and makes no call when Flush finds it empty.
 */
#include "console/output_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrani;

namespace {

TEST(OutputBuffer, FullBufferIsDrawnAndFillingGoesOn) {
  std::vector<std::string> draws;
  OutputBuffer buffer([&](std::string_view bytes) { draws.emplace_back(bytes); });
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('a' + i % 26));

  buffer.Append(text);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0], text.substr(0, 256));
  // 300 bytes give one full chunk of 256 drawn at once, with 300 - 256 = 44 still held.
  EXPECT_EQ(buffer.Size(), 44u);

  buffer.Flush();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1], text.substr(256));
  EXPECT_EQ(buffer.Size(), 0u);
}

TEST(OutputBuffer, FlushOfEmptyBufferDrawsNothing) {
  int draws = 0;
  OutputBuffer buffer([&](std::string_view) { ++draws; });
  buffer.Flush();
  buffer.Append(std::string(256, 'x'));  // drawn the moment it is full
  buffer.Flush();
  EXPECT_EQ(draws, 1);
}

}  // namespace
