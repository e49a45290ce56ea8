// The page send through a gateway: the lines of a run on the port, with the gateway's record of
// the transmitter's answer in place of the answer read from the port, and its reasons on
// standard error: one line naming the gateway and the page's id there once it took the page, and
// why when it refused it, gave up on it, or still keeps it at the end of the wait.
#include <cstdint>
#include <optional>
#include <string>

#include "app/answer_lines.h"
#include "app/program_state.h"
#include "app/stages.h"
#include "app/wait_bound.h"
#include "base/deadline.h"
#include "base/diagnostic_line.h"
#include "console/console.h"
#include "handoff/gateway_login.h"
#include "handoff/gateway_page.h"
#include "handoff/gateway_text.h"
#include "link/page_frame.h"

namespace kestrani {

namespace {

void ShowWrite() {
  const TProgramState& state = ProgramState();
  WRITETEXT("Status: ");
  WRITEINT(state.STATUS);
  WRITETEXT(", WriteCount: ");
  WRITEINT(state.WRITECOUNT);
  ENDLINE();
}

// The pause between two questions to the gateway: its time, unless a key ends it first.
bool PauseUnlessKey(bool interactive, std::int32_t ms) {
  const Deadline pause(ms);
  while (!pause.Passed()) {
    ConsoleWaitInput(-1, pause.LeftMs());
    if (KeyEndsWait(interactive)) return true;
  }
  return false;
}

// Hands the page over; the reason when it could not be.
std::optional<std::string> HandOver(GatewayPage& page, const GatewayText& text) {
  std::string reason;
  if (page.Hand(PagerAddress(), text.utf8, reason)) return std::nullopt;
  return reason;
}

std::string PageAt(const GatewayPage& page, const PageRoute& route) {
  return "page " + std::to_string(page.Id()) + " at the gateway " + route.gateway.Text();
}

void FollowToTheAnswer(GatewayPage& page, const PageRoute& route) {
  TProgramState& state = ProgramState();
  WRITETEXT("Waiting for answer after sending");
  ENDLINE();
  const bool interactive = ConsoleInputInteractive();
  const GatewayOutcome outcome =
      page.Follow(AnswerBound(interactive),
                  [interactive](std::int32_t ms) { return PauseUnlessKey(interactive, ms); });
  state.confirmed = outcome.kind == GatewayOutcome::Kind::kConfirmed;
  switch (outcome.kind) {
    case GatewayOutcome::Kind::kConfirmed:
      ReplayAnswer(outcome.answer);
      break;
    case GatewayOutcome::Kind::kGaveUp:
      ReplayAnswer(outcome.answer);
      WriteDiagnosticLine(PageAt(page, route) + ": the gateway gave up on it: " + outcome.words);
      break;
    case GatewayOutcome::Kind::kWaiting:
      state.queuedAtGateway = true;
      WriteDiagnosticLine(PageAt(page, route) +
                          " is queued and not yet confirmed; the gateway keeps it and will send "
                          "it: do not send it again" +
                          (outcome.words.empty() ? "" : " (" + outcome.words + ")"));
      break;
  }
}

}  // namespace

bool GatewaySend(const PageRoute& route) {
  TProgramState& state = ProgramState();
  state.SERIALHANDLE = 0;
  TakeAddressPart();
  const ShortText message = MessageAsSent(DOMSG(), state.TMPSTR.Length());
  WRITETEXT("MSG: ");
  WRITETEXT(message.View());
  ENDLINE();
  state.S = BuildPageFrame(state.TMPSTR, message);
  state.WRITECOUNT = static_cast<std::int16_t>(state.S.Length());

  std::optional<std::string> refusal;
  std::optional<GatewayLogin> login;
  const GatewayText text = GatewayTextOf(message.View());
  if (route.way == PageRoute::Way::kRefused) {
    refusal = route.why;
  } else {
    std::string reason;
    login = ReadGatewayLogin(reason);
    if (!reason.empty()) refusal = reason;
  }
  GatewayPage page(route.gateway, login);
  if (!refusal) refusal = HandOver(page, text);
  if (refusal && route.way == PageRoute::Way::kGateway && route.why != kGatewayVariable) {
    refusal = route.why + ": " + *refusal;
  }
  state.STATUS = refusal ? 0 : state.WRITECOUNT;
  ShowWrite();
  if (refusal) {
    WRITETEXT("Error: unable to send");
    ENDLINE();
    WriteDiagnosticLine(*refusal);
    PromptForEnter();
    return false;
  }
  WriteDiagnosticLine(route.why + ": page " + std::to_string(page.Id()) +
                      " handed to the gateway at " + route.gateway.Text());
  if (text.changed > 0) {
    WriteDiagnosticLine("the gateway pages a tab as a blank and other control bytes as '?': " +
                        std::to_string(text.changed) + (text.changed == 1 ? " byte" : " bytes") +
                        " of its frame differ from the frame on the port");
  }
  FollowToTheAnswer(page, route);
  PromptForEnter();
  return true;
}

}  // namespace kestrani
