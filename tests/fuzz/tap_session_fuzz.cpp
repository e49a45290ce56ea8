// Fuzzes the TAP terminal's session with what a sender may send: the first byte chooses whether
// a password is configured; after it come chunks, each a byte (its low five bits the length
// less one, its top three bits the seconds that pass before it, by two) and the bytes it hands
// over. A request the session gives is answered stored or refused, as a bit of it says.
//
// Invariants: the terminal never sends more than kMostBytesPerInput per byte it was given (and
// per call), whatever it sends ends CR unless it is ID= prompts alone, a request is a single
// recipient's with the source tap and a message within the session's bound, a session that
// hung up says nothing more, and Deadline is 0 exactly while a commit is awaited or after the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/tap/tap_session.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kestrani;

namespace {

constexpr std::size_t kMostBytesPerInput = 96;
constexpr UnixMs kStartMs = 1700000000000;

bool IsKnown(std::string_view name) {
  return name == "ward3" || name == "duty";
}

void RequireWellEnded(const std::string& send) {
  if (send.empty()) return;
  std::string rest = send;
  for (std::size_t at = rest.find("ID="); at != std::string::npos; at = rest.find("ID=")) {
    rest.erase(at, 3);
  }
  FUZZ_REQUIRE(rest.empty() || rest.back() == '\r');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  TapPolicy policy;
  const bool password = (data[0] & 1) != 0;
  policy.passwordTaken = [password](std::string_view given) { return !password || given == "pw"; };
  policy.knowsRecipient = IsKnown;
  TapSession session(policy, kStartMs);
  UnixMs nowMs = kStartMs;
  std::size_t given = 0;
  std::size_t calls = 0;
  std::size_t sent = 0;
  bool hungUp = false;
  bool awaiting = false;

  auto check = [&](const TapStep& step) {
    ++calls;
    sent += step.send.size();
    FUZZ_REQUIRE(sent <= kMostBytesPerInput * (given + calls));
    if (hungUp) FUZZ_REQUIRE(step.send.empty() && !step.submit);
    RequireWellEnded(step.send);
    if (step.hangUp) hungUp = true;
    FUZZ_REQUIRE(session.Ended() == hungUp);
    if (step.submit) {
      const PageRequest& request = *step.submit;
      FUZZ_REQUIRE(request.recipients.size() == 1);
      FUZZ_REQUIRE(request.source == PageSource::kTap);
      FUZZ_REQUIRE(!request.text.bytes.empty());
      FUZZ_REQUIRE(request.text.bytes.size() <= kTapMostMessageBytes);
      const Recipient& to = request.recipients[0];
      FUZZ_REQUIRE(to.name.empty() ? IsPagerAddress(to.address) : IsKnown(to.name));
      awaiting = true;
    }
    FUZZ_REQUIRE((session.Deadline() == 0) == (awaiting || hungUp));
  };

  std::size_t i = 1;
  while (i < size) {
    const std::uint8_t head = data[i++];
    nowMs += static_cast<UnixMs>(head >> 5) * 2000;
    const std::size_t length = std::min<std::size_t>((head & 0x1F) + 1, size - i);
    check(session.OnTimer(nowMs));
    given += length;
    check(
        session.OnBytes(std::string_view(reinterpret_cast<const char*>(data) + i, length), nowMs));
    i += length;
    while (awaiting) {
      awaiting = false;
      const bool stored = (head & 0x10) != 0;
      check(stored ? session.OnStored(std::vector<std::int64_t>{1}, nowMs)
                   : session.OnRefused(IntakeRefusal::kTextDoesNotFit, nowMs));
    }
  }
  return 0;
}
