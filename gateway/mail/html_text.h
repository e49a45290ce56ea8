// The text of an HTML mail part, for a page, read with libxml2's HTML parser: the text of the
// document without the content of script, style, head and title; a block element (p, div, br,
// li, tr, h1..h6, table, blockquote, hr and the like) a line break, a table cell a blank; the
// character references decoded by the library, a no-break space a blank. The lines are joined
// with one line break and none at the ends; each run of blanks in the source is one blank, and
// a line end is a blank too except inside pre, where it stays a line break.
// The html is UTF-8 (the mail room decoded the part's charset; a <meta> charset is not heeded)
// and at most a mail's size: the parser's tree takes memory in proportion to it. libxml2 stops
// reading at its depth limit (256 elements), and the tree is walked without recursion, so deep
// nesting costs no stack. No network, nothing on stderr. The text is valid UTF-8. Pure.
#pragma once

#include <string>
#include <string_view>

namespace kestrani {

std::string HtmlText(std::string_view html);

}  // namespace kestrani
