// The argument list on POSIX: argv, converted from the locale's character set to Windows-1252 so
// that the transmitter gets the same bytes as from Windows.

#include <langinfo.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "app/argument_list.h"
#include "base/cp1252.h"

namespace {

// Any multibyte character set: characters by mbrtowc, bytes that are not valid pass unchanged.
std::string LocaleToCp1252(const std::string& text) {
  std::string out;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < text.size();) {
    wchar_t wide = 0;
    const std::size_t used = std::mbrtowc(&wide, text.data() + i, text.size() - i, &state);
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
      out.push_back(text[i]);
      state = std::mbstate_t{};
      ++i;
      continue;
    }
    const std::size_t length = used == 0 ? 1 : used;
    const auto mapped = UnicodeToCp1252(static_cast<char32_t>(wide));
    out.push_back(mapped ? static_cast<char>(*mapped) : '?');
    i += length;
  }
  return out;
}

std::string ToCp1252(const std::string& text, const char* codeset) {
  if (std::strcmp(codeset, "UTF-8") == 0) return Utf8ToCp1252(text);
  if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return text;  // C locale: bytes unchanged
  return LocaleToCp1252(text);
}

std::string ProgramPath(const char* fallback) {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length > 0) return std::string(path, static_cast<std::size_t>(length));
  return fallback ? fallback : "";
}

}  // namespace

void LoadArgumentList(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  std::vector<std::string> items;
  for (int i = 0; i < argc; ++i) items.push_back(ToCp1252(argv[i], codeset));
  std::setlocale(LC_CTYPE, "C");
  SetArgumentList(std::move(items), ProgramPath(argc > 0 ? argv[0] : nullptr));
}
