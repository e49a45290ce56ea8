#include <cstdint>
#include <string>

#include "app/argument_list.h"
#include "app/failure_report.h"
#include "app/narrowing.h"
#include "app/program_state.h"
#include "app/stages.h"
#include "app/wait_bound.h"
#include "base/diagnostic_line.h"
#include "base/integer_text.h"
#include "console/console.h"
#include "link/page_frame.h"
#include "link/serial.h"

namespace kestrani {

namespace {

constexpr std::int32_t kDataBits = 8;
constexpr std::int32_t kStopBits = 1;

TPortHandle Port() {
  return static_cast<TPortHandle>(ProgramState().SERIALHANDLE);
}

void OpenPort() {
  TProgramState& state = ProgramState();
  state.TMPSTR = ShortText(std::to_string(state.COMPORTNR));
  state.COMPORTNAME = ShortText("COM");
  state.COMPORTNAME.Append(state.TMPSTR.View());
  // A port that another run holds is waited for where nobody could try again (wait_bound.h).
  const std::int32_t waitMs = PortWaitBound(ConsoleInputInteractive());
  const TPortHandle handle =
      OpenSerialPortWaiting(state.COMPORTNAME.View(), waitMs,
                            [](const std::string& reason) { WriteDiagnosticLine(reason); });
  state.SERIALHANDLE = NarrowOrFault<std::int32_t>(handle, "port handle");
  state.FLAGS = 0;
  SERSETPARAMS(Port(), BPS, kDataBits, PARITYNONE, kStopBits, state.FLAGS);
}

void WriteFrame(const ShortText& message) {
  TProgramState& state = ProgramState();
  state.S = BuildPageFrame(state.TMPSTR, message);
  state.WRITECOUNT = static_cast<std::int16_t>(state.S.Length());
  state.STATUS = SERWRITE(Port(), state.S.Area(), state.WRITECOUNT);
  WRITETEXT("Status: ");
  WRITEINT(state.STATUS);
  WRITETEXT(", WriteCount: ");
  WRITEINT(state.WRITECOUNT);
  ENDLINE();
}

void ClosePort() {
  SERSYNC(Port());
  SERFLUSHOUTPUT(Port());
  SERCLOSE(Port());
}

}  // namespace

void TakeAddressPart() {
  ProgramState().TMPSTR = AddressPart(PagerAddress());
}

std::int32_t PagerAddress() {
  return ParseIntegerText(Argument(2).View()).value;
}

void PromptForEnter() {
  WRITETEXT("hit Enter ");
  ENDWRITE();
  READLINE();
}

bool PageSend() {
  const PageRoute route = RouteOfPage("COM" + std::to_string(ProgramState().COMPORTNR));
  if (route.way != PageRoute::Way::kPort) return GatewaySend(route);
  OpenPort();
  TakeAddressPart();
  const ShortText message = MessageAsSent(DOMSG(), ProgramState().TMPSTR.Length());
  WRITETEXT("MSG: ");
  WRITETEXT(message.View());
  ENDLINE();

  WriteFrame(message);
  const bool sent = ProgramState().STATUS > 0;
  if (sent) {
    ReportSerialFailure();  // a write that stopped short
    AnswerWait();
  } else {
    WRITETEXT("Error: unable to send");
    ENDLINE();
    ReportSerialFailure();  // the port could not be opened or the frame not written
  }
  ClosePort();
  ReportSerialFailure();  // a drain that failed
  PromptForEnter();
  return sent;
}

}  // namespace kestrani
