#include "gateway/mail/mail_priority.h"

#include <cctype>
#include <string>

namespace kestrani {

namespace {

std::string Word(const char* value) {
  std::string out;
  for (const char* c = value; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (std::isspace(byte) != 0) {
      if (out.empty()) continue;
      break;
    }
    out += static_cast<char>(std::tolower(byte));
  }
  return out;
}

std::optional<Priority> FromPriority(const char* value) {
  const std::string word = Word(value);
  if (word == "urgent") return Priority::kHigh;
  if (word == "normal") return Priority::kNormal;
  if (word == "non-urgent") return Priority::kLow;
  return std::nullopt;
}

std::optional<Priority> FromXPriority(const char* value) {
  const std::string word = Word(value);
  if (word.empty() || (word.size() > 1 && std::isdigit(static_cast<unsigned char>(word[1])) != 0)) {
    return std::nullopt;
  }
  switch (word[0]) {
    case '1':
    case '2':
      return Priority::kHigh;
    case '3':
      return Priority::kNormal;
    case '4':
    case '5':
      return Priority::kLow;
    default:
      return std::nullopt;
  }
}

std::optional<Priority> FromImportance(const char* value) {
  const std::string word = Word(value);
  if (word == "high") return Priority::kHigh;
  if (word == "normal") return Priority::kNormal;
  if (word == "low") return Priority::kLow;
  return std::nullopt;
}

}  // namespace

std::optional<Priority> PriorityOfHeaders(const PriorityHeaders& headers) {
  std::optional<Priority> priority;
  if (headers.priority != nullptr) priority = FromPriority(headers.priority);
  if (!priority && headers.xPriority != nullptr) priority = FromXPriority(headers.xPriority);
  if (!priority && headers.importance != nullptr) priority = FromImportance(headers.importance);
  return priority;
}

}  // namespace kestrani
