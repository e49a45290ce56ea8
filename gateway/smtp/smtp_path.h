// The addresses of MAIL FROM and RCPT TO as RFC 5321 writes them. ReadPathArgument reads a
// command's argument, "FROM:<path> PARAM=VALUE ..." or "TO:<path> ...": the keyword in any case,
// blanks allowed after its colon (some clients send them), the path in angle brackets or, as
// older clients send it, bare up to the first blank; a source route ("@a,@b:") before the
// mailbox is dropped. Nothing when the keyword is missing, a bracket is not closed, something
// other than a blank follows it, or the path holds a blank, a bracket or a control character.
// SplitMailbox splits a mailbox at its last "@" into the local part and the domain, both
// needed.
#pragma once

#include <optional>
#include <string_view>

namespace kestrani {

struct SmtpPathArgument {
  std::string_view path;        // without the brackets; empty for <>
  std::string_view parameters;  // what follows the path, without the blanks around it
};

std::optional<SmtpPathArgument> ReadPathArgument(std::string_view argument,
                                                 std::string_view keyword);

struct SmtpMailbox {
  std::string_view localPart;
  std::string_view domain;
};

std::optional<SmtpMailbox> SplitMailbox(std::string_view path);

}  // namespace kestrani
