#include "panel/espa_call_line.h"

#include <map>
#include <optional>
#include <string>

#include "panel/call_words.h"
#include "panel/espa_block.h"
#include "panel/latin1_text.h"
#include "sim/sim_options.h"

namespace kestrani::panel {

namespace {

CallLineResult Bad(std::string error) {
  CallLineResult result;
  result.error = std::move(error);
  return result;
}

CallLineResult Block(char header, const std::vector<EspaRecord>& records) {
  CallLineResult result;
  result.ok = true;
  result.item.kind = PanelItemKind::kBlock;
  result.item.bytes = EspaBlock(header, records);
  return result;
}

// The options of a call: the data identifier each sets and the largest digit it takes.
struct CallOption {
  char identifier;
  char largest;
};

const std::map<std::string, CallOption>& CallOptions() {
  static const std::map<std::string, CallOption> options = {
      {"beep", {'3', '9'}}, {"type", {'4', '3'}}, {"tx", {'5', '9'}}, {"p", {'6', '3'}}};
  return options;
}

CallLineResult Call(const CallWords& split) {
  if (split.words.size() < 2 || !IsCallAddress(split.words[1])) {
    return Bad("call wants an address of 1 to 16 characters");
  }
  std::map<char, std::string> records;
  records['1'] = split.words[1];
  for (std::size_t i = 2; i < split.words.size(); ++i) {
    const std::string& word = split.words[i];
    const std::size_t equals = word.find('=');
    const auto option = CallOptions().find(word.substr(0, equals));
    if (equals == std::string::npos || option == CallOptions().end()) {
      return Bad("call: unknown option '" + word + "' (p=, type=, beep=, tx=)");
    }
    const std::string value = word.substr(equals + 1);
    if (value.size() != 1 || value[0] < '1' || value[0] > option->second.largest) {
      return Bad("call: " + word + " wants a digit 1 to " + option->second.largest);
    }
    records[option->second.identifier] = value;
  }
  if (split.hasText && !split.text.empty()) {
    const std::string text = WithoutControls(Utf8ToLatin1(split.text));
    if (text.size() > kEspaLongestText) return Bad("call: the text is too long");
    records['2'] = text;
  }
  return Block('1', std::vector<EspaRecord>(records.begin(), records.end()));
}

CallLineResult AddressOnly(const CallWords& split, char header,
                           const std::vector<EspaRecord>& more) {
  if (split.words.size() != 2 || split.hasText || !IsCallAddress(split.words[1])) {
    return Bad(split.words[0] + " wants one address of 1 to 16 characters");
  }
  std::vector<EspaRecord> records{{'1', split.words[1]}};
  records.insert(records.end(), more.begin(), more.end());
  return Block(header, records);
}

}  // namespace

CallLineResult ParseEspaCallLine(std::string_view line) {
  const CallWords split = SplitCallLine(line);
  if (split.words.empty()) return Bad("an empty call line");
  const std::string& verb = split.words[0];
  if (verb == "call") return Call(split);
  if (verb == "reset") return AddressOnly(split, '1', {{'4', "1"}});
  if (verb == "status") return AddressOnly(split, '3', {});
  if (verb == "raw") {
    const std::optional<std::string> bytes =
        split.words.size() == 2 && !split.hasText ? ParseHexBytes(split.words[1]) : std::nullopt;
    if (!bytes) return Bad("raw wants bytes in hex such as 0104");
    CallLineResult result;
    result.ok = true;
    result.item.bytes = *bytes;
    return result;
  }
  return Bad("unknown call '" + verb + "' (call, reset, status, raw)");
}

}  // namespace kestrani::panel
