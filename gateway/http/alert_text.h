// The text of an Alertmanager notification's page: AlertText (alertmanager.h) is made here, from
// the config's template or this default. The intake fits it to the parts a message may take
// (page_text.h's FitIntoParts), so that a notification is never refused for its length. Pure.
#pragma once

namespace kestrani {

// The template of AlertText when the config names none.
constexpr const char kDefaultAlertTemplate[] = "[{status}:{count}] {alertname}: {alerts}";

}  // namespace kestrani
