#include "gateway/config/serial_line.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrani {
namespace {

TEST(SerialLineTest, RateAndFrameAsSitesWriteThem) {
  using Parity = SerialLine::Parity;
  struct Case {
    std::string text;
    std::optional<SerialLine> line;
    std::string why;  // in the reason when refused
  };
  const Case cases[] = {
      {"9600 8N1", SerialLine{9600, 8, Parity::kNone, 1}, ""},
      {"9600 7E1", SerialLine{9600, 7, Parity::kEven, 1}, ""},
      {"1200 7O2", SerialLine{1200, 7, Parity::kOdd, 2}, ""},
      {"115200 8N2", SerialLine{115200, 8, Parity::kNone, 2}, ""},
      {"9600", std::nullopt, "is not RATE and FRAME"},
      {"9601 8N1", std::nullopt, "has no standard rate"},
      {"09600 8N1", std::nullopt, "has no standard rate"},
      {" 8N1", std::nullopt, "has no standard rate"},
      {"9600 9N1", std::nullopt, "has 9 data bits"},
      {"9600 8X1", std::nullopt, "has no parity N, E or O"},
      {"9600 8n1", std::nullopt, "has no parity N, E or O"},
      {"9600 8N3", std::nullopt, "has no 1 or 2 stop bits"},
      {"9600 8N1 ", std::nullopt, "has no frame of three characters"},
      {"9600  8N1", std::nullopt, "has no frame of three characters"},
  };
  for (const Case& c : cases) {
    std::string reason;
    const auto line = ParseSerialLine(c.text, reason);
    EXPECT_EQ(line, c.line) << c.text << ": " << reason;
    if (line) {
      EXPECT_EQ(SerialLineText(*line), c.text);
    } else {
      EXPECT_NE(reason.find("\"" + c.text + "\" " + c.why), std::string::npos) << reason;
      EXPECT_NE(reason.find("such as \"9600 7E1\""), std::string::npos) << reason;
    }
  }
}

}  // namespace
}  // namespace kestrani
