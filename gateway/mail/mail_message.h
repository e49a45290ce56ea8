// A received mail as GMime reads it. GMime is set up once for the process, the first time a mail
// is read, from whichever thread that is (a function-local static: thread-safe). Every GObject
// the room holds is a GObjectPtr, which drops its reference when it goes.
//
// ParseMail: the message GMime reads from the raw bytes (CR LF or LF line ends; the bytes are
// copied, so the view may go after the call); nothing when GMime reads no message at all. GMime is
// lenient: a broken structure gives what it could read, never a fault.
// PartText: the content of a leaf part decoded from its transfer encoding and from its charset
// into UTF-8 (an unknown or missing charset: the bytes as they are), at most mostBytes of it,
// made valid UTF-8 (ValidUtf8).
// ValidUtf8: the text with each invalid UTF-8 sequence as U+FFFD, and a character cut at its end
// dropped (a header GMime gave, a part's text cut to its bound); a NUL a blank; "" for nullptr.
#pragma once

#include <gmime/gmime.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kestrani {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

GObjectPtr<GMimeMessage> ParseMail(std::string_view message);

std::string PartText(GMimePart* part, std::size_t mostBytes);

std::string ValidUtf8(const char* text);
std::string ValidUtf8(std::string_view text);

}  // namespace kestrani
