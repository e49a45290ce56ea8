/*
 * Compiles the pattern as a POSIX extended expression without captures, searches once and frees
 * it. WholePattern wraps the pattern in a group before anchoring it, so an alternation such as a|b
 * is anchored as a whole.
 */
#include "tests/support/pattern.h"

#include <gtest/gtest.h>
#include <regex.h>

bool SearchPattern(const std::string& text, const std::string& pattern) {
  regex_t compiled;
  if (regcomp(&compiled, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
    ADD_FAILURE() << "not a regular expression: " << pattern;
    return false;
  }
  const bool found = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&compiled);
  return found;
}

bool WholePattern(const std::string& text, const std::string& pattern) {
  return SearchPattern(text, "^(" + pattern + ")$");
}
