// Secrets for the console: 32 bytes from the kernel's random source (getrandom(2)) as 64
// lower-case hex characters, for session ids and anti-forgery tokens. Nothing when the kernel
// gives none (then no session is made rather than a guessable one).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kestrani {

constexpr std::size_t kRandomTokenBytes = 32;
constexpr std::size_t kRandomTokenChars = 2 * kRandomTokenBytes;

std::optional<std::string> RandomToken();

// True for exactly kRandomTokenChars characters of 0-9 and a-f: the form RandomToken gives.
bool IsRandomTokenForm(const std::string& text);

}  // namespace kestrani
