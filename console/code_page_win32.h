// The ANSI code page (the command line's), in which the program's bytes are shown and typed.
//
// AnsiOutputPage switches the console's output code page to the ANSI code page for its lifetime
// (a draw), so that bytes 128 to 255 show as that page's characters, and back to the saved page
// after it; a saved page of 0 (none) or one that is the ANSI code page already changes nothing.
// AnsiByte gives a typed character's byte in the ANSI code page, '?' when it has none there.
#pragma once

#include <windows.h>

namespace kestrani {

class AnsiOutputPage {
 public:
  explicit AnsiOutputPage(UINT saved);
  AnsiOutputPage(const AnsiOutputPage&) = delete;
  AnsiOutputPage& operator=(const AnsiOutputPage&) = delete;
  ~AnsiOutputPage();

 private:
  UINT saved_;
  bool switched_ = false;
};

unsigned char AnsiByte(WCHAR character);

}  // namespace kestrani
