// The text of an HTML mail part, for a page: the tags removed (the content of script, style and
// head with them), a block element (p, div, br, li, tr, h1..h6, table, blockquote, hr) a line
// break, the character references decoded (numeric ones and the named ones a mail carries in
// practice; another stays as it is). GMime's filters go from text to HTML only and GLib reads no
// HTML, so this small reader does it; it looks at each byte once and keeps no state beyond the
// element it is in, so it needs no more memory than its output. Pure.
#pragma once

#include <string>
#include <string_view>

namespace kestrani {

std::string HtmlText(std::string_view html);

}  // namespace kestrani
