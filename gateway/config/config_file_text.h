// The text of a config file, read whole (at most kLongestConfigFile bytes).
//
// kMissing when there is no file at the path; kFailed when it cannot be read, is not a regular
// file or is too long, and then text says why ("cannot be read: Permission denied").
#pragma once

#include <cstddef>
#include <string>

namespace kestrani {

constexpr std::size_t kLongestConfigFile = 1 << 20;

enum class FileTextResult { kRead, kMissing, kFailed };

FileTextResult ReadConfigFileText(const std::string& path, std::string& text);

}  // namespace kestrani
