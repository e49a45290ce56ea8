#include "gateway/mail/mail_body.h"

#include <vector>

#include "gateway/common/printable_text.h"

namespace kestrani {

namespace {

std::string_view Trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = line.find_last_not_of(" \t");
  return line.substr(first, last - first + 1);
}

// The lines of the body (LF or CR LF), up to the signature's "-- " line (or a bare "--", as
// clients that drop trailing blanks send it).
std::vector<std::string_view> LinesBeforeSignature(std::string_view body) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos <= body.size()) {
    std::size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "-- " || line == "--") break;
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

bool IsQuoted(std::string_view line) {
  return !line.empty() && line[0] == '>';
}

bool StartsOn(std::string_view line) {
  return Trimmed(line).substr(0, 3) == "On ";
}

bool EndsWrote(std::string_view line) {
  const std::string_view trimmed = Trimmed(line);
  constexpr std::string_view kWrote = "wrote:";
  return trimmed.size() >= kWrote.size() &&
         trimmed.substr(trimmed.size() - kWrote.size()) == kWrote;
}

// Whether the next line that is not blank after lines[at] is quoted.
bool QuoteFollows(const std::vector<std::string_view>& lines, std::size_t at) {
  for (std::size_t i = at + 1; i < lines.size(); ++i) {
    if (!Trimmed(lines[i]).empty()) return IsQuoted(lines[i]);
  }
  return false;
}

// How many lines at lines[at] are an attribution before quoted lines: "On ... wrote:" on one
// line, or on two as clients fold a long one; 0 when they are none.
std::size_t AttributionAt(const std::vector<std::string_view>& lines, std::size_t at) {
  if (!StartsOn(lines[at])) return 0;
  if (EndsWrote(lines[at])) return QuoteFollows(lines, at) ? 1 : 0;
  const bool folded = at + 1 < lines.size() && EndsWrote(lines[at + 1]);
  return folded && QuoteFollows(lines, at + 1) ? 2 : 0;
}

// The line with every control character (a tab, a NUL) a blank and each run of blanks one.
std::string OneBlankEach(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (IsControlByte(static_cast<unsigned char>(c))) c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

}  // namespace

std::string CutUtf8(std::string_view text, std::size_t mostBytes) {
  if (text.size() <= mostBytes) return std::string(text);
  std::size_t end = mostBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::string OneLine(std::string_view text, std::size_t mostBytes) {
  const std::string blanks = OneBlankEach(text);
  std::string out(Trimmed(blanks));
  if (out.size() <= mostBytes) return out;
  std::string cut = CutUtf8(out, mostBytes);
  // At a blank where one is in the last quarter, so that no word is cut in two.
  const std::size_t blank = cut.rfind(' ');
  if (blank != std::string::npos && blank >= mostBytes - mostBytes / 4) cut.resize(blank);
  return cut;
}

std::string PageLineOfBody(std::string_view body, std::size_t mostBytes) {
  const std::vector<std::string_view> lines = LinesBeforeSignature(body);
  std::string out;
  for (std::size_t i = 0; i < lines.size() && out.size() <= mostBytes; ++i) {
    if (IsQuoted(lines[i])) continue;
    if (const std::size_t attribution = AttributionAt(lines, i); attribution > 0) {
      i += attribution - 1;
      continue;
    }
    const std::string line = OneLine(lines[i], body.size());
    if (line.empty()) continue;
    if (!out.empty()) out += ' ';
    out += line;
  }
  return OneLine(out, mostBytes);
}

}  // namespace kestrani
