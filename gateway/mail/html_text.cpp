#include "gateway/mail/html_text.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>

namespace kestrani {

namespace {

bool IsNameByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsBlockElement(std::string_view name) {
  constexpr std::array<std::string_view, 19> kBlocks = {
      "p",  "div", "br", "li",    "tr",         "h1", "h2",  "h3",      "h4",     "h5",
      "h6", "ul",  "ol", "table", "blockquote", "hr", "pre", "section", "article"};
  return std::any_of(kBlocks.begin(), kBlocks.end(),
                     [name](std::string_view block) { return name == block; });
}

// Elements whose content is no text of the mail.
bool IsHiddenElement(std::string_view name) {
  return name == "script" || name == "style" || name == "head" || name == "title";
}

void AppendCodePoint(std::string& out, std::uint32_t code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  std::array<gchar, 8> bytes{};
  const gint length = g_unichar_to_utf8(code, bytes.data());
  out.append(bytes.data(), static_cast<std::size_t>(length));
}

std::optional<std::uint32_t> NamedReference(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, std::uint32_t>, 16> kNames = {{
      {"amp", '&'},
      {"lt", '<'},
      {"gt", '>'},
      {"quot", '"'},
      {"apos", '\''},
      {"nbsp", ' '},
      {"euro", 0x20AC},
      {"copy", 0xA9},
      {"reg", 0xAE},
      {"deg", 0xB0},
      {"ndash", 0x2013},
      {"mdash", 0x2014},
      {"hellip", 0x2026},
      {"laquo", 0xAB},
      {"raquo", 0xBB},
      {"middot", 0xB7},
  }};
  for (const auto& [known, code] : kNames) {
    if (name == known) return code;
  }
  return std::nullopt;
}

// The character of the reference "&...;" at html[pos] and its length; nothing for another.
std::optional<std::pair<std::uint32_t, std::size_t>> ReferenceAt(std::string_view html,
                                                                 std::size_t pos) {
  constexpr std::size_t kLongestReference = 12;
  // Looked for within the longest reference only, so that many '&' cost no more than their text.
  const std::size_t end = html.substr(pos, kLongestReference + 1).find(';');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view name = html.substr(pos + 1, end - 1);
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t code = 0;
    for (char c : digits) {
      const int digit = g_ascii_xdigit_value(c);
      if (digit < 0 || (!hex && digit > 9)) return std::nullopt;
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      if (code > 0x10FFFF) code = 0x110000;  // out of range, and no overflow
    }
    return std::make_pair(code, end + 1);
  }
  const auto code = NamedReference(LowerCase(name));
  if (!code) return std::nullopt;
  return std::make_pair(*code, end + 1);
}

// The name of the tag at html[pos] ('<'), lower case, without a leading '/'.
std::string TagName(std::string_view html, std::size_t pos) {
  std::size_t start = pos + 1;
  if (start < html.size() && html[start] == '/') ++start;
  std::size_t end = start;
  while (end < html.size() && IsNameByte(html[end])) ++end;
  return LowerCase(html.substr(start, end - start));
}

// The reader's place in the HTML, what it made so far, and the hidden element it is in (or "").
struct HtmlReading {
  std::string_view html;
  std::size_t pos = 0;
  std::string out;
  std::string hidden;
};

// The tag or comment at r.pos ('<'): read past it; a block element's tag is a line break.
void ReadTag(HtmlReading& r) {
  if (r.html.compare(r.pos, 4, "<!--") == 0) {
    const std::size_t comment = r.html.find("-->", r.pos + 4);
    r.pos = comment == std::string_view::npos ? r.html.size() : comment + 3;
    return;
  }
  const std::size_t close = r.html.find('>', r.pos);
  const std::size_t end = close == std::string_view::npos ? r.html.size() : close + 1;
  const bool closing = r.pos + 1 < r.html.size() && r.html[r.pos + 1] == '/';
  const std::string name = TagName(r.html, r.pos);
  r.pos = end;
  if (!r.hidden.empty()) {
    if (closing && name == r.hidden) r.hidden.clear();
  } else if (IsHiddenElement(name) && !closing) {
    if (r.html[end - 1] != '/') r.hidden = name;  // <script/> has no content
  } else if (IsBlockElement(name)) {
    r.out += '\n';
  }
}

// The text byte or character reference at r.pos: read past it.
void ReadText(HtmlReading& r) {
  const char c = r.html[r.pos];
  const auto reference = c == '&' ? ReferenceAt(r.html, r.pos) : std::nullopt;
  if (reference) {
    AppendCodePoint(r.out, reference->first);
    r.pos += reference->second;
    return;
  }
  // Line ends in HTML source are blanks; the lines are the block elements'.
  r.out += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
  ++r.pos;
}

}  // namespace

std::string HtmlText(std::string_view html) {
  HtmlReading r;
  r.html = html;
  while (r.pos < html.size()) {
    if (html[r.pos] == '<') {
      ReadTag(r);
    } else if (!r.hidden.empty()) {
      ++r.pos;
    } else {
      ReadText(r);
    }
  }
  return std::move(r.out);
}

}  // namespace kestrani
