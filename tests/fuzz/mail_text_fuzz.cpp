// Fuzzes the reading of a received mail with whatever bytes a sender may put in DATA: the first
// byte chooses the page text's mode, the rest is the mail.
//
// Invariants: whatever the bytes, the mail is read or refused without a fault; its body stays
// within kMostMailBodyBytes; its body, subject, sender and page text are valid UTF-8; the page text
// is one line (no control byte) within kMostMailPageBytes; a mail never asks for alarm.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/mail/mail_text.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kestrani;

namespace {

bool IsUtf8(const std::string& text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != 0;
}

constexpr std::string_view kModes[] = {"", "subject", "body", "{from}: {subject} / {body}"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view mode = kModes[data[0] % 4];
  const auto mail = ReadMail(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!mail) return 0;
  FUZZ_REQUIRE(mail->body.size() <= kMostMailBodyBytes);
  FUZZ_REQUIRE(IsUtf8(mail->body) && IsUtf8(mail->subject) && IsUtf8(mail->from));
  FUZZ_REQUIRE(!mail->priority || *mail->priority != Priority::kAlarm);
  const std::string text = PageTextOf(*mail, mode);
  FUZZ_REQUIRE(text.size() <= kMostMailPageBytes);
  FUZZ_REQUIRE(IsUtf8(text));
  for (char c : text) FUZZ_REQUIRE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  return 0;
}
