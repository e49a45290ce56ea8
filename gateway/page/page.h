// The gateway's words for a page: what a front end hands over (NewPage), what the queue keeps
// of it (StoredPage), the front end it came in by, its states, and the outcome of each attempt to
// put it on air. Every room of the gateway speaks of pages in these types; nothing here knows how
// or where they are kept. What a page may carry is in page_bounds.h.
//
// A page is queued (waiting for its first attempt), sending (taken by the sender), refused or
// unconfirmed (its last attempt got that answer; it waits for its retry), confirmed, failed
// (attempts used up), expired (its lifetime ran out first) or cancelled (the equipment that
// raised it reset its call while it still waited; it was never sent). Each page has its class
// (priority.h) and the recipient it was asked for (a pager's or a group's name; empty when the
// client gave the address itself). A page from an equipment input (ESPA, TAP) keeps that input's
// name, the call as the equipment named it and what it sent beside. Pages of one pager may go on
// air together in one frame: each keeps its own row, and its last attempt names the page whose
// frame carried it (sentWith). A page a client asked to track keeps the pass code that lets it ask
// for its status later.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/common/clock.h"
#include "gateway/page/priority.h"

namespace kestrani {

// The front end a page came in by. Its name is what the queue file keeps, what the metrics label
// its count with and what GET /v1/pages/{id} shows.
enum class PageSource { kSnpp, kHttp, kAlertmanager, kTap, kEspa, kSmtp };
inline constexpr std::array<std::string_view, 6> kPageSourceNames = {"snpp", "http", "alertmanager",
                                                                     "tap",  "espa", "smtp"};
// The name of a source ("" for a value outside the enum); the source of a name, nothing for
// another text.
std::string_view PageSourceName(PageSource source);
std::optional<PageSource> PageSourceFromName(std::string_view name);

enum class PageState {
  kQueued,
  kSending,
  kConfirmed,
  kRefused,
  kUnconfirmed,
  kFailed,
  kExpired,
  kCancelled,
};

// "queued", "sending", "confirmed", "refused", "unconfirmed", "failed", "expired", "cancelled";
// the state of a name, nothing for another text.
std::string_view PageStateName(PageState state);
std::optional<PageState> PageStateFromName(std::string_view name);

// The states in which a page waits for an attempt: queued, refused and unconfirmed.
bool IsWaiting(PageState state);

// A page as a front end hands it over.
struct NewPage {
  std::int32_t address = 0;
  std::string text;  // Windows-1252, exactly the message bytes of the frame
  UnixMs dueMs = 0;  // not sent before this time (a held page); 0: at once
  PageSource source = PageSource::kSnpp;
  Priority priority = Priority::kNormal;
  std::string recipient;        // the name asked for; empty: the address itself
  std::int64_t lifetimeMs = 0;  // from the due time to the expiry; 0: the queue's default
  std::string passCode;         // what asks for its status (SNPP MSTAtus); empty: none may
  // The equipment input it came in by (its name in the config); empty for the others.
  std::string input;
  // The call as the equipment named it (an ESPA call address, a TAP pager id).
  std::string reference;
  // What the equipment sent beside, kept to be shown ("beep 3, transmissions 2").
  std::string details;
  // reference and details are kept as bytes and shown as Windows-1252 (of which Latin-1, as an
  // ESPA peer sends it, and ASCII are part); input is a name of the config.
};

enum class AttemptOutcome { kConfirmed, kRefused, kUnconfirmed };
inline constexpr std::array<std::string_view, 3> kAttemptOutcomeNames = {"confirmed", "refused",
                                                                         "unconfirmed"};
std::string_view AttemptOutcomeName(AttemptOutcome outcome);  // "confirmed", ...
std::optional<AttemptOutcome> AttemptOutcomeFromName(std::string_view name);

struct Attempt {
  UnixMs atMs = 0;
  AttemptOutcome outcome = AttemptOutcome::kUnconfirmed;
  std::string answer;  // the bytes the transmitter sent, raw
  // The page whose frame carried this one, when it went on air joined to it; 0: its own frame
  // (the first page of a joined frame is sent in its own).
  std::int64_t sentWith = 0;
};

struct StoredPage {
  std::int64_t id = 0;
  std::int32_t address = 0;
  std::string text;
  PageSource source = PageSource::kSnpp;
  PageState state = PageState::kQueued;
  UnixMs acceptedMs = 0;
  UnixMs dueMs = 0;
  UnixMs expiresMs = 0;
  std::int32_t attempts = 0;
  std::string lastAnswer;  // of the last attempt; empty before the first
  Priority priority = Priority::kNormal;
  std::string recipient;      // the name asked for; empty: the address itself
  std::int64_t sentWith = 0;  // of the last attempt (Attempt::sentWith)
  std::string passCode;       // NewPage::passCode
  std::string input;          // NewPage::input
  std::string reference;      // NewPage::reference
  std::string details;        // NewPage::details
};

}  // namespace kestrani
