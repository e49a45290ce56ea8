// The words of a line-based protocol's command line, for the sessions that read them (SNPP,
// SMTP): blanks are spaces and tabs. Pure.
#pragma once

#include <string_view>

namespace kestrani {

inline constexpr std::string_view kCommandBlanks = " \t";

// The text without the blanks before it, or after it.
std::string_view TrimBlanksLeft(std::string_view text);
std::string_view TrimBlanksRight(std::string_view text);

// The first word of text, and in rest what follows it without the blanks between.
std::string_view FirstCommandWord(std::string_view text, std::string_view& rest);

// One digit or more, and nothing else.
bool IsAllDigits(std::string_view text);

}  // namespace kestrani
