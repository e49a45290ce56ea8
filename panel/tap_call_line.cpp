/*
 * Parses one TAP call line into a PanelItem. "page" takes a pager id and text made 7-bit; "raw"
 * takes one hex word and no text. Any other form gives a result that carries only an error
 * message.
 */
#include "panel/tap_call_line.h"

#include <optional>
#include <string>

#include "panel/call_words.h"
#include "panel/latin1_text.h"
#include "sim/sim_options.h"

namespace kestrani::panel {

namespace {

// ok stays at its default here; only the success path at the end sets it true.
CallLineResult Bad(std::string error) {
  CallLineResult result;
  result.error = std::move(error);
  return result;
}

}  // namespace

CallLineResult ParseTapCallLine(std::string_view line) {
  const CallWords split = SplitCallLine(line);
  if (split.words.empty()) return Bad("an empty call line");
  const std::string& verb = split.words[0];
  CallLineResult result;
  if (verb == "page") {
    if (split.words.size() != 2 || !IsCallAddress(split.words[1])) {
      return Bad("page wants a pager id of 1 to 16 characters, then -- and the text");
    }
    // The text is converted before the length check, so the limit counts the converted characters.
    const std::string text = ToSevenBit(Utf8ToLatin1(split.text));
    if (text.size() > kTapLongestText) return Bad("page: the text is too long");
    result.item.kind = PanelItemKind::kPage;
    result.item.pagerId = split.words[1];
    result.item.text = text;
  } else if (verb == "raw") {
    const std::optional<std::string> bytes =
        split.words.size() == 2 && !split.hasText ? ParseHexBytes(split.words[1]) : std::nullopt;
    if (!bytes) return Bad("raw wants bytes in hex such as 0d");
    result.item.bytes = *bytes;
  } else {
    return Bad("unknown call '" + verb + "' (page, raw)");
  }
  result.ok = true;
  return result;
}

}  // namespace kestrani::panel
