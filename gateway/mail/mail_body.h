// A mail's body as the one line of a page. Pure.
//
// PageLineOfBody: the body with its signature dropped (from a line "-- " on), its quoted lines
// ("> ...") dropped and with them the "On ... wrote:" line that introduces them, every control
// character a blank, each line without its leading and trailing blanks, the lines that are left
// joined with one blank (blank lines vanish), and the whole at most mostBytes, cut at a blank
// where one is near and never inside a UTF-8 character.
// OneLine: the text with every control character (a line end, a tab, a NUL) a blank, each run of
// blanks one, none at its ends, and at most mostBytes as above (a subject, a page's whole text).
// CutUtf8: the text's beginning of at most mostBytes, never inside a UTF-8 character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrani {

std::string PageLineOfBody(std::string_view body, std::size_t mostBytes);

std::string OneLine(std::string_view text, std::size_t mostBytes);

std::string CutUtf8(std::string_view text, std::size_t mostBytes);

}  // namespace kestrani
