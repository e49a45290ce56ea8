// An Alertmanager webhook notification (payload version 4) as the intake's request.
//
// The receiver's name picks the recipients ([receivers.NAME] in the config: its addresses and its
// to, names of pagers and groups the intake resolves at the moment of acceptance) and the class
// (the receiver's priority, else the highest class among the alerts the page names by their
// label priority_label and the receiver's priority_values; an alert without the label or with a
// value not listed counts as normal). Each pager gets one page per notification, its text made
// from the template and cut to the parts limit (the intake fits it: a text that needs more parts
// is cut to what four parts hold). The default template gives the status and count, the
// alertname, then each alert's summary annotation or, without one, its labels. The
// notification's key (group key, status and the sorted set of the alerts' fingerprints) lets the
// queue page a repeat of it only once within the config's duplicate window.
//
// Pure logic: JSON in (nlohmann), a request or an error out; no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/config/config.h"
#include "gateway/http/field_refusal.h"
#include "gateway/intake/page_request.h"

namespace kestrani {

struct AlertPlan {
  // On success: the request; otherwise status (400) with the error and its field.
  int status = 200;
  std::string error;
  std::string field;
  // Source alertmanager, its key "alertmanager:" + a digest of group key, status, fingerprints.
  PageRequest request;
};

AlertPlan PlanAlertNotification(std::string_view body, const GatewayConfig& config);

// What a 400 says when the intake refuses a notification's request.
FieldRefusal AlertRefusal(const Refusal& refusal);

// The text a template gives for a notification; the default when the template is empty. The
// template's placeholders: {status} (upper case: FIRING, RESOLVED), {count}, {alertname},
// {alerts} (each alert's summary or labels, separated by "; "). A value is put in as it is,
// never read for placeholders itself. The alerts a page names (and counts, and whose
// fingerprints make the key) are those in the notification's status: a firing notification
// leaves out the alerts of its group that have been resolved.
std::string AlertText(std::string_view templateText, std::string_view status, std::size_t count,
                      std::string_view alertname, const std::vector<std::string>& alerts);

}  // namespace kestrani
