// What a front end hands the intake (intake.h): one request of its client, in the gateway's
// words, whatever the protocol was. The front end reads its protocol into this and nothing more;
// the intake checks it, makes the pages and submits them.
//
//   recipients  whom to page, in the order given: pager addresses, or names of the config's
//               pagers and groups, which the intake resolves at the moment of acceptance (a
//               group's members on shift then); an address reached more than once is paged
//               once. At most kMostRecipients entries (each counted once, a name without
//               regard to case) when the client named them, however many addresses its groups
//               reach; any number when they are a list of the config's (an Alertmanager
//               receiver's)
//   priority    the pages' class (priority.h)
//   text        the client's bytes as sent (UTF-8 where valid, else Windows-1252), and whether a
//               text longer than the parts hold is refused or cut to fit with "..."
//   dueMs       not sent before this time; 0: at once
//   source      the front end
//   passCode    kept with each of its pages (SNPP 2WAY): what a later status question must give
//   input       the equipment input it came in by (its name in the config), the call as that
//   reference   equipment named it and what it sent beside, kept with each of its pages; empty
//   details     for the front ends that are no equipment input
//   once        a key with its window: a repeat of the key within the window stores nothing and
//               answers the ids stored with the first (an idempotency key, a notification's key)
//
// The intake's refusals (IntakeRefusal) say what is wrong in words of the request; each front end
// answers them in its own protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/page/page.h"
#include "gateway/page/priority.h"

namespace kestrani {

// One to page: a pager's or a group's name of the config, or (name empty) a pager address.
struct Recipient {
  std::int32_t address = 0;
  std::string name;
};

enum class TextFit {
  kRefuseTooLong,  // a text the parts cannot hold is refused (SNPP, HTTP)
  kCutToFit,       // it is cut to what they hold, "..." after it (Alertmanager)
};

struct PageText {
  std::string bytes;
  TextFit fit = TextFit::kRefuseTooLong;
};

struct OnceKey {
  std::string key;  // with a prefix of its kind ("idempotency:", "alertmanager:")
  UnixMs windowMs = 0;
};

struct PageRequest {
  std::vector<Recipient> recipients;
  bool recipientsConfigured = false;  // the config's list, not the client's: not bounded
  Priority priority = Priority::kNormal;
  PageText text;
  UnixMs dueMs = 0;
  PageSource source = PageSource::kSnpp;
  std::optional<OnceKey> once;
  std::string passCode;  // kept with each page, for a client to ask for its status; empty: none
  // The equipment input it came in by (its name in the config); empty for the others.
  std::string input;
  // The call as the equipment named it (an ESPA call address, a TAP pager id).
  std::string reference;
  // What the equipment sent beside, kept to be shown ("beep 3, transmissions 2").
  std::string details;
};

enum class IntakeRefusal {
  kNoRecipient,        // the request names no one
  kBadRecipient,       // an address outside the range a frame carries
  kTooManyRecipients,  // a client's: more than kMostRecipients (page_bounds.h), each counted once
  kTextDoesNotFit,     // empty, blanks only beyond one page, or more than the parts hold
  kUnknownRecipient,   // a name that is no pager's or group's of the config
  kNoOneOnDuty,        // a group whose shifts leave the moment uncovered, with no fallback
};

// A refusal, with the recipient's name for kUnknownRecipient and kNoOneOnDuty.
struct Refusal {
  IntakeRefusal why = IntakeRefusal::kNoRecipient;
  std::string recipient;
};

}  // namespace kestrani
