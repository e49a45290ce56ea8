// The health of mail to page, for GET /metrics: what became of the mails the SMTP front end was
// given, and every refusal of a client, each by a label from a fixed set (so no client can grow
// the families):
//   kestranid_smtp_mails_total{result}      accepted (paged), duplicate (paged before, not
//                                           again), deferred (451: the queue could not store),
//                                           refused (the message could not be paged)
//   kestranid_smtp_refusals_total{reason}   network (a client not let in), connections (over
//                                           the limit), recipient (550 at RCPT), size (552),
//                                           command (a bad or out-of-order command), timeout
//                                           (idle too long), line (a command line too long)
// Shown from the start, every label at 0. Safe to call from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace kestrani {

class SmtpMetrics {
 public:
  enum class Mail { kAccepted, kDuplicate, kDeferred, kRefused };
  enum class Refusal { kNetwork, kConnections, kRecipient, kSize, kCommand, kTimeout, kLine };

  void Counted(Mail result);
  void Counted(Refusal reason);

  void Render(std::string& text) const;

 private:
  std::array<std::atomic<std::int64_t>, 4> mails_{};
  std::array<std::atomic<std::int64_t>, 7> refusals_{};
};

}  // namespace kestrani
