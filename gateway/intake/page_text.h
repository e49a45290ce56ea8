// A client's message as the pages that carry it.
//
// MessageBytesToCp1252 takes the bytes a client sent as UTF-8 where they are valid UTF-8 and as
// Windows-1252 where they are not (sequence by sequence), and gives Windows-1252: a character
// that has no place there becomes '?'. A tab becomes a blank and every other control byte (NUL,
// 0x18, 0x19 among them) a '?', so that nothing in a page can end or confuse its frame.
//
// SplitIntoPages fits a Windows-1252 text into frames: a text of at most kMessageRoom bytes is
// one page as it is; a longer one is cut at blanks into at most kMostParts pages, each starting
// "(k/n) " and each within kMessageRoom with that prefix (a word longer than a page is cut
// where the page ends). Nothing when it needs more than kMostParts pages, or when it is empty.
//
// FitIntoParts gives SplitIntoPages' pages of a Windows-1252 text; a text that needs more than
// kMostParts pages is first cut at a blank (or, in a word longer than a page, anywhere) to the
// longest beginning that fits with "..." after it, so that the text is never refused for its
// length. Nothing is cut from a text that fits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/page/page_bounds.h"

namespace kestrani {

constexpr std::size_t kMostParts = 4;

std::string MessageBytesToCp1252(std::string_view bytes);

std::optional<std::vector<std::string>> SplitIntoPages(std::string_view cp1252Text);

std::vector<std::string> FitIntoParts(std::string_view cp1252Text);

}  // namespace kestrani
