#include "link/page_frame.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrani;

namespace {

std::string Frame(std::int32_t address, const std::string& message) {
  return BuildPageFrame(AddressPart(address), ShortText(message)).Str();
}

TEST(PageFrame, CarriesAddressAndMessageBetweenStartAndEnd) {
  EXPECT_EQ(Frame(1234567, "Nice try "), "\x19R1234567\x8aNice try \x18");
  EXPECT_EQ(Frame(1234567, "Nice try ").size(), 20u);
}

TEST(PageFrame, AddressIsSevenDecimalDigits) {
  EXPECT_EQ(AddressPart(8).Str(), "R0000008");
  EXPECT_EQ(AddressPart(1234).Str(), "R0001234");
  EXPECT_EQ(AddressPart(2097151).Str(), "R2097151");
}

TEST(PageFrame, EveryByteValueOfTheMessageGoesOutAsItIs) {
  std::string message;
  for (int byte = 0; byte < 244; ++byte) message.push_back(static_cast<char>(byte + 12));
  const std::string frame = Frame(8, message);
  EXPECT_EQ(frame.substr(10, 244), message);
}

TEST(PageFrame, NeverLosesItsEndByte) {
  for (std::size_t length : {243u, 244u, 245u, 255u}) {
    const std::string message(length, 'm');
    const std::string frame = Frame(1234567, message);
    EXPECT_EQ(frame.size(), std::min<std::size_t>(11 + length, 255)) << length;
    EXPECT_EQ(frame.back(), '\x18') << length;
    EXPECT_EQ(frame.front(), '\x19') << length;
  }
  EXPECT_EQ(MessageAsSent(ShortText(std::string(245, 'm')), 8).Length(), 244u);
  EXPECT_EQ(MessageAsSent(ShortText("short"), 8).Str(), "short");
}

TEST(PageFrame, MessageRoomIsWhatTheLongestAddressLeaves) {
  const ShortText longest(std::string(ShortText::kCapacity, 'm'));
  for (const std::int32_t address : {kLowestAddress, kHighestAddress}) {
    EXPECT_EQ(MessageAsSent(longest, AddressPart(address).Length()).Length(), kMessageRoom);
  }
  EXPECT_EQ(Frame(kHighestAddress, std::string(kMessageRoom, 'm')).size(), kLongestFrame);
}

}  // namespace
