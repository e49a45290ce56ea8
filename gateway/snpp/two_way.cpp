#include "gateway/snpp/two_way.h"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <ctime>

#include "gateway/common/hex_bytes.h"

namespace kestrani {

namespace {

constexpr std::size_t kPassCodeDigits = 16;
constexpr UnixMs kMsPerSecond = 1000;

// The time of the attempt that settled the page: its last one; its acceptance before any.
UnixMs LastAttemptMs(const StoredPage& page, const std::vector<Attempt>& attempts) {
  return attempts.empty() ? page.acceptedMs : attempts.back().atMs;
}

std::string Line(const StoredPage& page, const char* code, UnixMs atMs, const char* words) {
  return std::string(code) + " " + std::to_string(page.id) + " " + TwoWayTime(atMs) + " " + words;
}

// ", answer 19 4f 4b" of the last attempt, ", no answer" when it got none; nothing before any.
std::string LastAnswer(const std::vector<Attempt>& attempts) {
  if (attempts.empty()) return {};
  const std::string& bytes = attempts.back().answer;
  return bytes.empty() ? ", no answer" : ", answer " + HexPairs(bytes, " ");
}

}  // namespace

std::string NewPassCode() {
  std::array<unsigned char, kPassCodeDigits> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t more = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (more <= 0) return {};
    got += static_cast<std::size_t>(more);
  }
  std::string code;
  code.reserve(kPassCodeDigits);
  for (const unsigned char byte : bytes) {
    // 250 is the largest multiple of ten a byte holds: drawing again above it keeps the digits
    // even.
    unsigned char value = byte;
    while (value >= 250) {
      if (getrandom(&value, 1, 0) != 1) return {};
    }
    code.push_back(static_cast<char>('0' + value % 10));
  }
  return code;
}

bool SamePassCode(std::string_view kept, std::string_view given) {
  if (kept.empty() || kept.size() != given.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    differ |= static_cast<unsigned char>(kept[i] ^ given[i]);
  }
  return differ == 0;
}

std::string TwoWayTime(UnixMs ms) {
  const auto seconds = static_cast<std::time_t>(ms / kMsPerSecond);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%02d%02d%02d%02d%02d%02d+0000", utc.tm_year % 100,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text.data();
}

std::string TrackedSendReply(const std::vector<std::int64_t>& ids, std::string_view passCode) {
  std::string reply = "960 " + std::to_string(ids.front()) + " ";
  reply.append(passCode);
  reply += " OK, Message QUEUED for Delivery";
  if (ids.size() > 1) {
    reply += " (pages";
    for (const std::int64_t id : ids) reply += " " + std::to_string(id);
    reply += ")";
  }
  return reply;
}

std::string StatusReply(const std::optional<StoredPage>& page, const std::vector<Attempt>& attempts,
                        std::string_view passCode) {
  if (!page || !SamePassCode(page->passCode, passCode)) return kUnknownMessageTag;
  switch (page->state) {
    case PageState::kConfirmed:
      return Line(*page, "880", LastAttemptMs(*page, attempts), "Message Delivered") +
             LastAnswer(attempts);
    case PageState::kFailed:
      return Line(*page, "780", LastAttemptMs(*page, attempts), "Message Delivery Failed") +
             LastAnswer(attempts);
    case PageState::kExpired:
      return Line(*page, "780", page->expiresMs, "Message Expired Before Delivery") +
             LastAnswer(attempts);
    case PageState::kCancelled:
      return Line(*page, "780", page->acceptedMs, "Message Cancelled Before Delivery") +
             LastAnswer(attempts);
    case PageState::kQueued:
    case PageState::kSending:
    case PageState::kRefused:
    case PageState::kUnconfirmed:
      break;
  }
  return Line(*page, "960", page->acceptedMs, "OK, Message QUEUED for Delivery");
}

}  // namespace kestrani
