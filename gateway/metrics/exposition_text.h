// The pieces of the Prometheus text exposition format (version 0.0.4) that the metrics are
// written with: a family's HELP and TYPE lines, a sample line, a label pair with its value
// escaped, and milliseconds written as seconds. Locale-free; no I/O.
#pragma once

#include <string>
#include <string_view>

#include "gateway/common/clock.h"

namespace kestrani {

// A label value as it goes between the quotes: backslash, double quote and newline escaped.
std::string EscapeLabelValue(std::string_view value);

// name="value", the value escaped.
std::string LabelPair(std::string_view name, std::string_view value);

// "# HELP name help" and "# TYPE name type", each ending in a newline; help has its backslashes
// and newlines escaped.
void AppendFamilyHeader(std::string& text, std::string_view name, std::string_view type,
                        std::string_view help);

// "name{labels} value\n", or "name value\n" when labels is empty (labels: LabelPair joined by
// commas).
void AppendSample(std::string& text, std::string_view name, std::string_view labels,
                  std::string_view value);

// Milliseconds as seconds with three decimals: 1500 is "1.500", -20 is "-0.020".
std::string SecondsText(UnixMs ms);

}  // namespace kestrani
