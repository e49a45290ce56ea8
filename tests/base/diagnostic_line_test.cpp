// Lines for standard error: the prefix, and nothing from outside that could act on a terminal.
#include "base/diagnostic_line.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrani;

namespace {

TEST(DiagnosticLine, PrefixedAndSafeForATerminal) {
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {"COM6: no such device /dev/ttyS5", "kestrani: COM6: no such device /dev/ttyS5"},
      {"", "kestrani: "},
      {"Grüße €", "kestrani: Grüße €"},              // UTF-8 stays
      {"a\x1b]0;x\x07z", "kestrani: a?]0;x?z"},      // control bytes
      {"line\nend\r", "kestrani: line?end?"},        // no second line
      {"del\x7f c1\xc2\x9b", "kestrani: del? c1?"},  // DEL and a C1 control in UTF-8
      {"raw\x9b\xff", "kestrani: raw??"},            // bytes that are no UTF-8
      {"cut \xe2\x82", "kestrani: cut ??"},          // a sequence cut short
  };
  for (const auto& c : cases) EXPECT_EQ(DiagnosticLine(c.text), c.line) << c.text;
}

std::string& Written() {
  static std::string written;
  return written;
}

TEST(WriteDiagnosticLine, GoesToTheWriterSetAndBack) {
  SetDiagnosticWriter([](std::string_view line) { Written() += std::string(line) + "|"; });
  WriteDiagnosticLine("one");
  WriteDiagnosticLine("two\n");
  SetDiagnosticWriter(nullptr);
  EXPECT_EQ(Written(), "kestrani: one|kestrani: two?|");

  testing::internal::CaptureStderr();
  WriteDiagnosticLine("plain");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestrani: plain\n");
}

}  // namespace
