/*
 * Implements the header's code-page guard and byte lookup with GetACP, SetConsoleOutputCP and
 * WideCharToMultiByte.
 */
#include "console/code_page_win32.h"

namespace kestrani {

AnsiOutputPage::AnsiOutputPage(UINT saved) : saved_(saved) {
  // switched_ is true only when SetConsoleOutputCP succeeded, so a failed switch leaves the
  // destructor nothing to restore.
  switched_ = saved_ != 0 && saved_ != GetACP() && SetConsoleOutputCP(GetACP());
}

AnsiOutputPage::~AnsiOutputPage() {
  if (switched_) SetConsoleOutputCP(saved_);
}

unsigned char AnsiByte(WCHAR character) {
  char bytes[4];
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &character, 1, bytes,
                                         sizeof bytes, nullptr, &usedDefault);
  // WC_NO_BEST_FIT_CHARS rules out look-alike substitutes, so an unmappable character is caught
  // here through usedDefault.
  if (length != 1 || usedDefault) return '?';
  return static_cast<unsigned char>(bytes[0]);
}

}  // namespace kestrani
