// What became of a mail's requests (mail_requests.h), each of which the intake stored, found
// stored before, could not store, or refused; and the one reply to the DATA that says so:
//   any not stored                      451 4.3.0: the sending server keeps the mail and tries
//                                       again (what was stored is then a repeat of its key)
//   else any stored                     250 2.0.0 (queued, or already paged when each was a
//                                       repeat); a request refused beside them is in the log
//   else no one on duty in a group      450 4.2.1: the server tries again later
//   else                                the refusal's 550 5.1.1 or 554 5.6.0, for good
// Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gateway/intake/page_request.h"
#include "gateway/metrics/smtp_metrics.h"

namespace kestrani {

class MailOutcome {
 public:
  void Stored(const std::vector<std::int64_t>& ids, bool duplicate);
  void NotStored();
  void Refused(const Refusal& refusal);

  std::string Reply() const;  // with its CR LF
  SmtpMetrics::Mail Result() const;
  const std::vector<std::int64_t>& Ids() const { return ids_; }

  // The reply to one refusal of the intake, without CR LF.
  static std::string RefusalReply(const Refusal& refusal);

 private:
  std::vector<std::int64_t> ids_;
  bool stored_ = false;
  bool allRepeats_ = true;
  bool notStored_ = false;
  std::optional<Refusal> refusal_;  // the first for good
  std::optional<Refusal> noOneOnDuty_;
};

}  // namespace kestrani
