// One call of the panel's list: what a call line asks for, numbered in the order given.
//
// An ESPA item is a whole block to send (kBlock) or bytes to write as they are (kRaw); a TAP item
// is a page (kPage: pager id and text, 7-bit) or bytes to write as they are (kRaw).
#pragma once

#include <string>

namespace kestrani::panel {

enum class PanelItemKind { kBlock, kRaw, kPage };

struct PanelItem {
  int number = 0;  // 1-based, in the order the calls were given
  PanelItemKind kind = PanelItemKind::kRaw;
  std::string bytes;    // kBlock: the block from SOH to BCC; kRaw: the bytes
  std::string pagerId;  // kPage
  std::string text;     // kPage
};

// What a call line gives: the item, or why the line is bad.
struct CallLineResult {
  bool ok = false;
  PanelItem item;
  std::string error;
};

}  // namespace kestrani::panel
