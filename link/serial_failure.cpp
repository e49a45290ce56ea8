/*
 * Keeps one pending failure reason shared by all ports, which a newer failure replaces and
 * TakeSerialFailure hands out once, and a record per open handle with its name and whether its
 * line has gone. RememberPort adds a handle's record and ForgetPort removes it.
 */
#include "link/serial_failure.h"

#include <map>
#include <utility>

#include "link/serial_trace.h"

namespace kestrani {

namespace {

struct PortRecord {
  PortName name;
  bool lineGone = false;
};

std::string& LastFailure() {
  static std::string reason;
  return reason;
}

std::map<TPortHandle, PortRecord>& OpenPorts() {
  static std::map<TPortHandle, PortRecord> ports;
  return ports;
}

}  // namespace

void NoteSerialFailure(std::string reason) {
  LastFailure() = std::move(reason);
}

bool StepFailed(std::string_view traceLine, std::string reason) {
  if (!traceLine.empty()) TraceStep(traceLine);
  NoteSerialFailure(std::move(reason));
  return false;
}

std::string TakeSerialFailure() {
  return std::exchange(LastFailure(), std::string());
}

void RememberPort(TPortHandle handle, PortName name) {
  OpenPorts()[handle] = PortRecord{std::move(name), false};
}

const PortName& PortNameOf(TPortHandle handle) {
  // A handle without a record gets this general name.
  static const PortName unknown{"the port", ""};
  const auto found = OpenPorts().find(handle);
  return found != OpenPorts().end() ? found->second.name : unknown;
}

void ForgetPort(TPortHandle handle) {
  OpenPorts().erase(handle);
}

void NoteLineGone(TPortHandle handle, std::string reason) {
  // operator[] makes a record for an unknown handle, so its first loss is still noted just once.
  PortRecord& record = OpenPorts()[handle];
  if (record.lineGone) return;
  record.lineGone = true;
  NoteSerialFailure(std::move(reason));
}

bool LineGone(TPortHandle handle) {
  const auto found = OpenPorts().find(handle);
  return found != OpenPorts().end() && found->second.lineGone;
}

void BeginPortWait(std::int32_t boundMs, const PortWaitNotice& onWait) {
  // Taking the pending failure clears it, so that reason goes to the notice and not to a later
  // TakeSerialFailure.
  const std::string reason = PortWaitReason(TakeSerialFailure(), boundMs);
  TraceStep("wait for the port: up to " + std::to_string(boundMs) + " ms, a try every " +
            std::to_string(kPortRetryMs) + " ms");
  if (onWait) onWait(reason);
}

}  // namespace kestrani
