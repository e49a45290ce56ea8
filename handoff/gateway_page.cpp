#include "handoff/gateway_page.h"

#include <utility>

#include "base/deadline.h"
#include "base/hex_digit.h"
#include "link/serial_trace.h"

namespace kestrani {

namespace {

constexpr std::size_t kMostReplyBytes = 1024;
constexpr std::int32_t kFirstPollsMs = 2000;
constexpr char kAnswerMark[] = ", answer ";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// "960 17 4711..." to the tag and the pass code; false when the text holds no such pair.
bool ReadTag(const std::string& text, std::int64_t& tag, std::string& passCode) {
  std::size_t pos = 0;
  tag = 0;
  while (pos < text.size() && IsDigit(text[pos]) && pos < 18) tag = tag * 10 + (text[pos++] - '0');
  if (pos == 0 || pos >= text.size() || text[pos] != ' ') return false;
  const std::size_t start = ++pos;
  while (pos < text.size() && text[pos] != ' ') ++pos;
  passCode = text.substr(start, pos - start);
  return !passCode.empty();
}

void Trace(const std::string& where, const char* direction, const std::string& line) {
  if (TraceOn()) TraceStep("gateway " + where + " " + direction + " " + line);
}

// A line as it may go on the wire: a DATA line that begins with '.' gets one more in front.
std::string DotStuffed(const std::string& line) {
  return !line.empty() && line.front() == '.' ? "." + line : line;
}

}  // namespace

std::string AnswerOfStatus(const std::string& text) {
  const std::size_t mark = text.rfind(kAnswerMark);
  if (mark == std::string::npos) return {};
  std::string bytes;
  // Pairs of hex digits, one blank between two.
  for (std::size_t pos = mark + sizeof kAnswerMark - 1; pos + 2 <= text.size(); pos += 3) {
    const int high = HexDigitValue(text[pos]);
    const int low = HexDigitValue(text[pos + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<char>(high * 16 + low));
    if (pos + 2 < text.size() && text[pos + 2] != ' ') break;
  }
  return bytes;
}

GatewayPage::GatewayPage(GatewayAddress address, std::optional<GatewayLogin> login)
    : address_(std::move(address)), login_(std::move(login)) {}

std::optional<GatewayPage::Reply> GatewayPage::NextReply() {
  const Deadline deadline(kReplyBoundMs);
  for (;;) {
    const std::size_t end = input_.find('\n');
    if (end != std::string::npos) {
      std::string line = input_.substr(0, end);
      input_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Trace(address_.Text(), "<", line);
      Reply reply;
      if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) {
        reply.text = line;
        return reply;  // code 0: no SNPP reply
      }
      reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      reply.text = line.size() > 4 ? line.substr(4) : std::string();
      return reply;
    }
    if (input_.size() > kMostReplyBytes) {
      return Reply{0, "the gateway at " + address_.Text() + " sent a reply longer than a line"};
    }
    const GatewaySocket::Read read = socket_.Receive(input_, kMostReplyBytes, deadline);
    if (read == GatewaySocket::Read::kClosed) {
      return Reply{0, "the gateway at " + address_.Text() + " closed the connection"};
    }
    if (read == GatewaySocket::Read::kFailed) return std::nullopt;
  }
}

std::optional<GatewayPage::Reply> GatewayPage::Ask(const std::string& line,
                                                   const std::string& traced) {
  Trace(address_.Text(), ">", traced.empty() ? line : traced);
  if (!socket_.Send(line + "\r\n", Deadline(kReplyBoundMs))) return std::nullopt;
  return NextReply();
}

std::optional<GatewayPage::Reply> GatewayPage::Expect(const std::string& line, int code,
                                                      std::string& reason,
                                                      const std::string& traced,
                                                      const std::string& what) {
  auto reply = Ask(line, traced);
  if (!reply) {
    reason = socket_.Failure();
    return std::nullopt;
  }
  if (reply->code != code) {
    reason = reply->code == 0 ? reply->text
                              : "the gateway at " + address_.Text() + " refused " + what + ": " +
                                    std::to_string(reply->code) + " " + reply->text;
    return std::nullopt;
  }
  return reply;
}

bool GatewayPage::Hand(std::int32_t pagerAddress, const std::string& message, std::string& reason) {
  if (!socket_.Connect(address_, Deadline(kReplyBoundMs))) {
    reason = socket_.Failure();
    return false;
  }
  const auto greeting = NextReply();
  if (!greeting || greeting->code != 220) {
    if (!greeting) {
      reason = socket_.Failure();
    } else if (greeting->code == 0) {
      reason = greeting->text;
    } else {
      reason = "the gateway at " + address_.Text() +
               " did not greet as SNPP does: " + std::to_string(greeting->code) + " " +
               greeting->text;
    }
    return false;
  }
  if (login_ && !Expect("LOGI " + login_->user + " " + login_->password, 250, reason,
                        "LOGI " + login_->user + " ********", "the login of " + login_->user)) {
    Quit();
    return false;
  }
  if (!Expect("2WAY", 250, reason) ||
      !Expect("PAGE " + std::to_string(pagerAddress), 250, reason) ||
      !Expect("DATA", 354, reason) ||
      !Expect(DotStuffed(message) + "\r\n.", 250, reason, DotStuffed(message) + " .")) {
    Quit();
    return false;
  }
  const auto sent = Expect("SEND", 960, reason);
  if (!sent) {
    Quit();
    return false;
  }
  if (!ReadTag(sent->text, id_, passCode_)) {
    reason = "the gateway at " + address_.Text() + " took the page but gave no message tag: 960 " +
             sent->text;
    Quit();
    return false;
  }
  return true;
}

GatewayOutcome GatewayPage::Follow(std::int32_t boundMs, const Pause& pause) {
  const Deadline bound(boundMs);
  const Deadline firstPolls(kFirstPollsMs);
  GatewayOutcome outcome;
  const std::string question = "MSTA " + std::to_string(id_) + " " + passCode_;
  for (;;) {
    const auto reply = Ask(question, "MSTA " + std::to_string(id_) + " ****************");
    if (!reply) {
      outcome.words = socket_.Failure();
      return outcome;
    }
    if (reply->code == 880 || reply->code == 780) {
      outcome.kind =
          reply->code == 880 ? GatewayOutcome::Kind::kConfirmed : GatewayOutcome::Kind::kGaveUp;
      outcome.answer = AnswerOfStatus(reply->text);
      outcome.words = std::to_string(reply->code) + " " + reply->text;
      Quit();
      return outcome;
    }
    if (reply->code == 0) {
      outcome.words = reply->text;  // the connection ended, or no SNPP reply came
      return outcome;
    }
    if (reply->code != 960) {
      outcome.words = "the gateway at " + address_.Text() + " answered " +
                      std::to_string(reply->code) + " " + reply->text;
      Quit();
      return outcome;
    }
    if (bound.Passed()) break;
    std::int32_t pauseMs = firstPolls.Passed() ? kLaterPollMs : kFirstPollMs;
    if (bound.LeftMs() != kNoTimeLimit && bound.LeftMs() < pauseMs) pauseMs = bound.LeftMs();
    if (pause(pauseMs)) break;
  }
  Quit();
  return outcome;
}

void GatewayPage::Quit() {
  if (Ask("QUIT", {})) input_.clear();
}

}  // namespace kestrani
