// The HTTP bearer token, read from a file that only the daemon's user may read.
//
// The file must be a regular file with no permission for its group or others (mode 0600 or
// 0400); the token is its first line without the trailing blanks and line end, and must not be
// empty. False and the reason ("<path>: <why>", never the token) otherwise.
#pragma once

#include <string>

namespace kestrani {

bool ReadTokenFile(const std::string& path, std::string& token, std::string& reason);

}  // namespace kestrani
