// Extended regular expressions (POSIX regcomp) for the texts the tests check: std::regex draws
// warnings from GCC 12 in the sanitizer build, which the build takes as errors.
//
// SearchPattern tells whether the pattern matches somewhere in the text; WholePattern whether it
// matches all of it. A pattern that does not compile fails the test that used it, naming it.
#pragma once

#include <string>

bool SearchPattern(const std::string& text, const std::string& pattern);
bool WholePattern(const std::string& text, const std::string& pattern);
