// The argument list on POSIX: argv, converted from the locale's character set to Windows-1252 so
// that the transmitter gets the same bytes as from Windows. The locale gives only the name of its
// character set; the conversion is built in (locale_charset.h), so it works the same in a static
// program, which cannot load the C library's converters.

#include <langinfo.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <string>
#include <vector>

#include "app/argument_list.h"
#include "app/locale_charset.h"

namespace kestrani {

namespace {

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
  items.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) items.push_back(LocaleTextToCp1252(argv[i], codeset));
  std::setlocale(LC_CTYPE, "C");
  SetArgumentList(std::move(items), ProgramPath(argc > 0 ? argv[0] : nullptr));
}

}  // namespace kestrani
