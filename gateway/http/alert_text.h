// The text of an Alertmanager notification's page fitted to the pages a message may take.
//
// FitIntoParts gives SplitIntoPages' pages (page_text.h) of a Windows-1252 text; a text that needs
// more than kMostParts pages is first cut at a blank (or, in a word longer than a page, anywhere)
// to the longest beginning that fits with "..." after it, so that a notification is never
// refused for its length. Nothing is cut from a text that fits. AlertText (alertmanager.h) is
// made here too. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrani {

// The template of AlertText when the config names none.
constexpr const char kDefaultAlertTemplate[] = "[{status}:{count}] {alertname}: {alerts}";

std::vector<std::string> FitIntoParts(std::string_view cp1252Text);

}  // namespace kestrani
