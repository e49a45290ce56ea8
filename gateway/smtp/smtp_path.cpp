/*
 * Parses the path arguments of MAIL FROM and RCPT TO and splits mailboxes. ReadPathArgument
 * matches the keyword in any case, takes the path between angle brackets or bare up to the first
 * blank, checks every character of it, drops a source route and returns the mailbox and the
 * trimmed parameters; SplitMailbox then cuts a mailbox at its last "@". Both return views into
 * their input, so that input must outlive the results.
 */
#include "gateway/smtp/smtp_path.h"

#include <algorithm>
#include <cctype>

#include "gateway/common/command_words.h"

namespace kestrani {

namespace {

bool StartsWithInAnyCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) ==
                  std::toupper(static_cast<unsigned char>(b));
         });
}

// Only printable, non-blank ASCII is refused or taken here: space, DEL, control bytes and both
// angle brackets fail, while bytes above 0x7F pass.
bool IsPathCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u != 0x7F && c != '<' && c != '>';
}

// The mailbox of a path, without the source route before it; nothing for a route without end.
std::optional<std::string_view> WithoutRoute(std::string_view path) {
  if (path.empty() || path.front() != '@') return path;
  const std::size_t colon = path.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return path.substr(colon + 1);
}

}  // namespace

std::optional<SmtpPathArgument> ReadPathArgument(std::string_view argument,
                                                 std::string_view keyword) {
  if (!StartsWithInAnyCase(argument, keyword)) return std::nullopt;
  std::string_view rest = TrimBlanksLeft(argument.substr(keyword.size()));
  std::string_view path;
  if (!rest.empty() && rest.front() == '<') {
    const std::size_t close = rest.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    path = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    // A closing bracket must be followed by a blank or the end, so "<a>b" is refused.
    if (!rest.empty() && kCommandBlanks.find(rest.front()) == std::string_view::npos)
      return std::nullopt;
  } else {
    const std::size_t end = std::min(rest.find_first_of(kCommandBlanks), rest.size());
    path = rest.substr(0, end);
    rest = rest.substr(end);
    if (path.empty()) return std::nullopt;
  }
  if (!std::all_of(path.begin(), path.end(), IsPathCharacter)) return std::nullopt;
  const std::optional<std::string_view> mailbox = WithoutRoute(path);
  if (!mailbox) return std::nullopt;
  // Example: "FROM:<@a,@b:user@x> SIZE=10" gives path "@a,@b:user@x", then mailbox "user@x" and
  // parameters "SIZE=10".
  return SmtpPathArgument{*mailbox, TrimBlanksRight(TrimBlanksLeft(rest))};
}

std::optional<SmtpMailbox> SplitMailbox(std::string_view path) {
  // The last "@" is the split, so "a@b@c" gives local part "a@b" and domain "c"; "@c" and "a@"
  // give nothing.
  const std::size_t at = path.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == path.size()) return std::nullopt;
  return SmtpMailbox{path.substr(0, at), path.substr(at + 1)};
}

}  // namespace kestrani
