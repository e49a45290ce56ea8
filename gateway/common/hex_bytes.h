// Bytes as lower-case hex pairs, "194f4b", or with separator between the pairs, "19 4f 4b";
// empty for no bytes. The one way the gateway writes bytes in hex: the transmitter's answers in
// the log, the queue listing and the HTTP API, and a byte written \xNN. Pure.
#pragma once

#include <string>
#include <string_view>

namespace kestrani {

std::string HexPairs(std::string_view bytes, std::string_view separator = {});

}  // namespace kestrani
