#include "gateway/metrics/input_metrics.h"

#include <utility>

#include "gateway/metrics/exposition_text.h"

namespace kestrani {

void InputMetrics::Add(std::string name, std::string protocol) {
  Input& input = inputs_.emplace_back();
  input.name = std::move(name);
  input.protocol = std::move(protocol);
}

InputMetrics::Input* InputMetrics::Find(std::string_view name) {
  for (Input& input : inputs_) {
    if (input.name == name) return &input;
  }
  return nullptr;
}

const InputMetrics::Input* InputMetrics::Find(std::string_view name) const {
  for (const Input& input : inputs_) {
    if (input.name == name) return &input;
  }
  return nullptr;
}

void InputMetrics::Counted(std::string_view name, Count count) {
  Input* input = Find(name);
  if (input == nullptr) return;
  switch (count) {
    case Count::kAccepted:
      ++input->accepted;
      break;
    case Count::kRefused:
      ++input->refused;
      break;
    case Count::kChecksumError:
      ++input->checksumErrors;
      break;
  }
}

void InputMetrics::LinkUp(std::string_view name, bool up, Log& log, std::string_view why) {
  Input* input = Find(name);
  if (input == nullptr || input->up.exchange(up) == up) return;
  const std::string who = input->protocol + " " + input->name;
  if (up) {
    log.Notice(who + ": link up");
  } else {
    log.Warning(who + ": link quiet" + (why.empty() ? "" : ": " + std::string(why)));
  }
}

bool InputMetrics::IsUp(std::string_view name) const {
  const Input* input = Find(name);
  return input != nullptr && input->up.load();
}

void InputMetrics::Render(std::string& text) const {
  if (inputs_.empty()) return;
  const auto labels = [](const Input& input) {
    return LabelPair("input", input.name) + "," + LabelPair("protocol", input.protocol);
  };
  const auto family = [&](const char* name, const char* type, const char* help, auto value) {
    AppendFamilyHeader(text, name, type, help);
    for (const Input& input : inputs_) {
      AppendSample(text, name, labels(input), std::to_string(value(input)));
    }
  };
  family("kestranid_input_blocks_accepted_total", "counter",
         "Blocks of the equipment's inputs answered as taken.",
         [](const Input& input) { return input.accepted.load(); });
  family("kestranid_input_blocks_refused_total", "counter",
         "Blocks of the equipment's inputs refused: what could not be paged.",
         [](const Input& input) { return input.refused.load(); });
  family("kestranid_input_checksum_errors_total", "counter",
         "Blocks of the equipment's inputs that came with a bad BCC or checksum.",
         [](const Input& input) { return input.checksumErrors.load(); });
  family("kestranid_input_link_up", "gauge",
         "Whether the input's link has valid traffic (1) or is quiet or gone (0).",
         [](const Input& input) { return input.up.load() ? 1 : 0; });
}

}  // namespace kestrani
