// An ESPA 4.4.4 input: the serial line kept open (serial_line_input.h) and the link procedure on
// it (espa_link.h) in the input's role, ticked every 100 ms, and what its blocks ask:
//   - a call to pager (header 1): its pages handed to the intake (espa_call.h), the block
//     answered ACK once they are committed; NAK when the call cannot be paged (logged: an
//     unknown address, a bad priority or call type, a text the intake refuses) or, with the
//     digit of a busy station, when the queue could not store it, so that the panel repeats it;
//   - a reset (call type 1): the pages of that call address from this input that still wait are
//     cancelled, then ACK;
//   - a status request (header 3): answered ACK and with a status information block (header 2):
//     the call's status from its pages (busy while one is on air, in queue while one waits, paged
//     when the newest was confirmed) and the transmitter's failure while its port is gone;
//   - any other block (a status information to us, another dialect's): NAK, logged, never read.
// The link is up while the peer has sent anything readable in the last 30 s (the log and the
// metrics say when it comes up and goes quiet); a line that goes is opened again by itself.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/equipment/equipment_parts.h"
#include "gateway/equipment/serial_line_input.h"
#include "gateway/espa/espa_call.h"
#include "gateway/espa/espa_link.h"

namespace kestrani {

class EspaInput : public std::enable_shared_from_this<EspaInput> {
 public:
  EspaInput(boost::asio::io_context& loop, const EquipmentParts& parts, EspaInputEntry input);

  void Start();
  void Stop();

 private:
  void OnBytes(std::string_view bytes, UnixMs nowMs);
  void Tick();
  void Apply(EspaLinkStep step);
  void OnBlock(const EspaBlock& block);
  void OnCall(const EspaBlock& block);
  void Page(EspaCall call);
  void Cancel(const EspaCall& call);
  void AnswerStatus(const std::string& callAddress);
  void Acknowledge();
  void Refuse(EspaNakReason reason, const std::string& why);
  void CheckQuiet(UnixMs nowMs);
  template <typename Work>
  void OnLoop(Work work);

  boost::asio::io_context& loop_;
  const EquipmentParts& parts_;
  EspaInputEntry input_;
  std::string who_;
  EspaPolicy policy_;
  EspaLink link_;
  std::shared_ptr<SerialLineInput> line_;
  boost::asio::steady_timer ticker_;
  bool stopped_ = false;
};

}  // namespace kestrani
