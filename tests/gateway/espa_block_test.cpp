#include "gateway/espa/espa_block.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace kestrani;

namespace {

// SOH <body> <BCC of body>: body runs from the header to ETX.
std::string Framed(const std::string& body) {
  return std::string(1, kEspaSoh) + body + EspaBcc(body);
}

const std::string kSampleBody =
    "1\x02"
    "1\x1f"
    "550\x1e"
    "2\x1f"
    "CALL ME 101\x1e"
    "3\x1f"
    "3\x1e"
    "4\x1f"
    "3\x1e"
    "5\x1f"
    "3\x1e"
    "6\x1f"
    "3\x03";

TEST(EspaBlock, BccIsTheSevenBitXorAfterSohThroughEtx) {
  EXPECT_EQ(EspaBcc("1\x02"
                    "1\x1f"
                    "A\x03"),
            0x5F);
  // A Latin-1 byte's eighth bit drops out: 0xE9 counts as 0x69.
  EXPECT_EQ(EspaBcc("\xE9"), 0x69);
  EXPECT_EQ(EspaBcc("\xE9\x80"), 0x69);
}

TEST(EspaBlock, TheSampleCallParsesAndBuildsBack) {
  const std::string bytes = Framed(kSampleBody);
  const EspaParse parse = ParseEspaBlock(bytes);
  ASSERT_TRUE(parse.block) << EspaBlockErrorName(parse.error);
  EXPECT_EQ(parse.block->header, EspaHeader::kCallToPager);
  const std::vector<std::pair<EspaField, std::string>> expected = {
      {EspaField::kCallAddress, "550"}, {EspaField::kMessage, "CALL ME 101"},
      {EspaField::kBeepCoding, "3"},    {EspaField::kCallType, "3"},
      {EspaField::kTransmissions, "3"}, {EspaField::kPriority, "3"}};
  ASSERT_EQ(parse.block->records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(parse.block->records[i].field, expected[i].first) << i;
    EXPECT_EQ(parse.block->records[i].value, expected[i].second) << i;
  }
  EXPECT_EQ(parse.block->Value(EspaField::kMessage), "CALL ME 101");
  EXPECT_FALSE(parse.block->Value(EspaField::kCallStatus));
  EXPECT_EQ(BuildEspaBlock(*parse.block), bytes);
}

TEST(EspaBlock, BuildsAStatusInformationBlock) {
  EspaBlock block;
  block.header = EspaHeader::kStatusInformation;
  block.records = {{EspaField::kCallAddress, "550"}, {EspaField::kCallStatus, "3"}};
  EXPECT_EQ(BuildEspaBlock(block), Framed("2\x02"
                                          "1\x1f"
                                          "550\x1e"
                                          "7\x1f"
                                          "3\x03"));
}

TEST(EspaBlock, TakesTheLongestValuesAndLatin1Text) {
  const std::string body =
      "1\x02"
      "1\x1f" +
      std::string(16, '9') +
      "\x1e"
      "2\x1f" +
      std::string(127, 'x') + "\xE9\x03";
  const EspaParse parse = ParseEspaBlock(Framed(body));
  ASSERT_TRUE(parse.block) << EspaBlockErrorName(parse.error);
  EXPECT_EQ(parse.block->Value(EspaField::kMessage)->size(), 128u);
  EXPECT_EQ(BuildEspaBlock(*parse.block), Framed(body));
}

struct BadBlock {
  const char* what;
  std::string bytes;
  EspaBlockError error;
};

TEST(EspaBlock, RefusesWhatIsNoGoodBlockWithItsReason) {
  std::string wrongBcc = Framed(kSampleBody);
  wrongBcc.back() = static_cast<char>(wrongBcc.back() ^ 1);
  std::string highBcc = Framed(kSampleBody);
  highBcc.back() = static_cast<char>(highBcc.back() | 0x80);
  const std::vector<BadBlock> cases = {
      {"wrong BCC", wrongBcc, EspaBlockError::kBadBcc},
      {"BCC with its eighth bit", highBcc, EspaBlockError::kBadBcc},
      {"empty", "", EspaBlockError::kMalformed},
      {"no SOH", kSampleBody + EspaBcc(kSampleBody), EspaBlockError::kMalformed},
      {"no ETX",
       Framed("1\x02"
              "1\x1f"
              "550"),
       EspaBlockError::kMalformed},
      {"no STX",
       Framed("1"
              "1\x1f"
              "550\x03"),
       EspaBlockError::kMalformed},
      {"no record", Framed("1\x02\x03"), EspaBlockError::kMalformed},
      {"record without US",
       Framed("1\x02"
              "1550\x03"),
       EspaBlockError::kMalformed},
      {"empty record",
       Framed("1\x02"
              "1\x1f"
              "550\x1e\x03"),
       EspaBlockError::kMalformed},
      {"two-byte identifier",
       Framed("1\x02"
              "12\x1f"
              "550\x03"),
       EspaBlockError::kMalformed},
      {"record twice",
       Framed("1\x02"
              "1\x1f"
              "550\x1e"
              "1\x1f"
              "551\x03"),
       EspaBlockError::kMalformed},
      {"control byte in a value",
       Framed("1\x02"
              "2\x1f"
              "A\x1f"
              "B\x03"),
       EspaBlockError::kMalformed},
      {"EOT in a value",
       Framed("1\x02"
              "2\x1f"
              "A\x04"
              "B\x03"),
       EspaBlockError::kMalformed},
      {"header 4",
       Framed("4\x02"
              "1\x1f"
              "550\x03"),
       EspaBlockError::kUnsupportedHeader},
      {"header 5",
       Framed("5\x02"
              "1\x1f"
              "550\x03"),
       EspaBlockError::kUnsupportedHeader},
      {"vendor header 7",
       Framed("7\x02"
              "1\x1f"
              "550\x03"),
       EspaBlockError::kUnsupportedHeader},
      {"vendor header 9",
       Framed("9\x02"
              "1\x1f"
              "550\x03"),
       EspaBlockError::kUnsupportedHeader},
      {"header 6",
       Framed("6\x02"
              "1\x1f"
              "550\x03"),
       EspaBlockError::kUnknownHeader},
      {"header A",
       Framed("A\x02"
              "1\x1f"
              "550\x03"),
       EspaBlockError::kUnknownHeader},
      {"identifier 9",
       Framed("1\x02"
              "9\x1f"
              "x\x03"),
       EspaBlockError::kUnknownField},
      {"identifier 0",
       Framed("1\x02"
              "0\x1f"
              "x\x03"),
       EspaBlockError::kUnknownField},
      {"call address of 17",
       Framed("1\x02"
              "1\x1f" +
              std::string(17, '1') + "\x03"),
       EspaBlockError::kValueTooLong},
      {"message of 129",
       Framed("1\x02"
              "2\x1f" +
              std::string(129, 'm') + "\x03"),
       EspaBlockError::kValueTooLong},
      {"priority of 17",
       Framed("1\x02"
              "6\x1f" +
              std::string(17, '3') + "\x03"),
       EspaBlockError::kValueTooLong},
  };
  for (const BadBlock& c : cases) {
    const EspaParse parse = ParseEspaBlock(c.bytes);
    EXPECT_FALSE(parse.block) << c.what;
    EXPECT_EQ(parse.error, c.error) << c.what << ": " << EspaBlockErrorName(parse.error);
  }
}

}  // namespace
