#include "gateway/intake/page_text.h"

#include <utility>

#include "base/cp1252.h"
#include "gateway/common/printable_text.h"

namespace kestrani {

namespace {

static_assert(kMostParts < 10, "the prefix \"(k/n) \" has one digit each");

constexpr std::size_t kPrefixLength = 6;  // "(k/n) "
constexpr std::size_t kPartRoom = kMessageRoom - kPrefixLength;
constexpr std::string_view kCutMark = "...";

// An ASCII byte as it may stand in a page: a tab is a blank, other control bytes are '?'.
char AsciiInPage(unsigned char byte) {
  if (byte == '\t') return ' ';
  if (IsControlByte(byte)) return '?';
  return static_cast<char>(byte);
}

// A byte that is not part of valid UTF-8, read as Windows-1252.
char Cp1252ByteInPage(unsigned char byte) {
  return Cp1252ToUnicode(byte) ? static_cast<char>(byte) : '?';
}

char CodePointInPage(char32_t codePoint) {
  const auto mapped = UnicodeToCp1252(codePoint);
  return mapped ? static_cast<char>(*mapped) : '?';
}

// The length of the next part of text from pos: all of it when it fits, else up to the last
// blank within the room (the blank not included), else the room (a word longer than a part).
std::size_t PartLength(std::string_view text, std::size_t pos) {
  const std::size_t left = text.size() - pos;
  if (left <= kPartRoom) return left;
  const std::size_t blank = text.rfind(' ', pos + kPartRoom);
  if (blank == std::string_view::npos || blank <= pos) return kPartRoom;
  return blank - pos;
}

std::size_t SkipBlanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The text cut into parts at blanks; nothing when it needs more than kMostParts.
std::optional<std::vector<std::string_view>> CutIntoParts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t pos = SkipBlanks(text, 0); pos < text.size();) {
    if (parts.size() == kMostParts) return std::nullopt;
    const std::size_t length = PartLength(text, pos);
    parts.push_back(WithoutTrailingBlanks(text.substr(pos, length)));
    pos = SkipBlanks(text, pos + length);
  }
  return parts;
}

// Where to cut text so that it is at most limit bytes: after the last blank that stands within
// it, or at limit when there is none.
std::size_t CutPosition(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  const std::size_t blank = text.rfind(' ', limit);
  return blank == std::string_view::npos || blank == 0 ? limit : blank;
}

}  // namespace

std::string MessageBytesToCp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    char32_t codePoint = 0;
    const std::size_t length = byte < 0x80 ? 0 : DecodeUtf8(bytes, i, codePoint);
    if (byte < 0x80) {
      out.push_back(AsciiInPage(byte));
    } else if (length == 0) {
      out.push_back(Cp1252ByteInPage(byte));
    } else {
      out.push_back(CodePointInPage(codePoint));
    }
    i += length == 0 ? 1 : length;
  }
  return out;
}

std::optional<std::vector<std::string>> SplitIntoPages(std::string_view cp1252Text) {
  if (cp1252Text.empty()) return std::nullopt;
  if (cp1252Text.size() <= kMessageRoom) return std::vector<std::string>{std::string(cp1252Text)};
  const auto parts = CutIntoParts(cp1252Text);
  if (!parts || parts->empty()) return std::nullopt;  // too long, or blanks only
  std::vector<std::string> pages;
  pages.reserve(parts->size());
  const std::string count = std::to_string(parts->size());
  for (std::size_t k = 0; k < parts->size(); ++k) {
    std::string page = "(" + std::to_string(k + 1) + "/" + count + ") ";
    page.append((*parts)[k]);
    pages.push_back(std::move(page));
  }
  return pages;
}

std::vector<std::string> FitIntoParts(std::string_view cp1252Text) {
  if (auto pages = SplitIntoPages(cp1252Text)) return std::move(*pages);
  std::size_t limit = kMostParts * kPartRoom - kCutMark.size();
  for (;;) {
    const std::size_t cut = CutPosition(cp1252Text, limit);
    std::string shorter(WithoutTrailingBlanks(cp1252Text.substr(0, cut)));
    shorter += kCutMark;
    if (auto pages = SplitIntoPages(shorter)) return std::move(*pages);
    limit = cut - 1;  // the parts' own cuts at blanks took room: try a shorter beginning
  }
}

}  // namespace kestrani
