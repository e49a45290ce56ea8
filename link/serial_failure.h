// What the serial link keeps for its reasons: the reason of the last failure until
// TakeSerialFailure (serial.h) takes it, and the name of each open port. Internal to the link; both
// platform parts use it.
//
// NoteSerialFailure keeps a reason, in place of one not yet taken. RememberPort keeps the name of
// a port from its open on, for the reasons of the later steps; ForgetPort, at the close, drops it.
// StepFailed is a failed step in one call: its line in the trace, when a trace is asked for
// (none for an empty line), and its reason. It returns false, so that a step can end with
// `return StepFailed(...)`.
//
// A port whose line has gone (it hung up, or its reads fail) is marked by NoteLineGone: only the
// first mark keeps its reason, so that the answer wait says it once, and LineGone tells the later
// steps to leave that port alone and quiet.
//
// BeginPortWait starts a wait for a port in use (OpenSerialPortWaiting, serial.h): it takes the
// in-use reason kept by the failed try, traces the wait and tells onWait (when given) the reason
// with the bound. The wait's last try, when the bound has run out, keeps its reason again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/serial.h"
#include "link/serial_reasons.h"

namespace kestrani {

void NoteSerialFailure(std::string reason);
bool StepFailed(std::string_view traceLine, std::string reason);

void RememberPort(TPortHandle handle, PortName name);
// The name RememberPort kept; a name with the port "the port" when there is none.
const PortName& PortNameOf(TPortHandle handle);
void ForgetPort(TPortHandle handle);

void NoteLineGone(TPortHandle handle, std::string reason);
bool LineGone(TPortHandle handle);

void BeginPortWait(std::int32_t boundMs, const PortWaitNotice& onWait);

}  // namespace kestrani
