#include "gateway/metrics/smtp_metrics.h"

#include <cstddef>
#include <string_view>

#include "gateway/metrics/exposition_text.h"

namespace kestrani {

namespace {

constexpr std::array<std::string_view, 4> kMailResults = {"accepted", "duplicate", "deferred",
                                                          "refused"};
constexpr std::array<std::string_view, 7> kRefusalReasons = {
    "network", "connections", "recipient", "size", "command", "timeout", "line"};

}  // namespace

void SmtpMetrics::Counted(Mail result) {
  const auto index = static_cast<std::size_t>(result);
  if (index < mails_.size()) ++mails_[index];
}

void SmtpMetrics::Counted(Refusal reason) {
  const auto index = static_cast<std::size_t>(reason);
  if (index < refusals_.size()) ++refusals_[index];
}

void SmtpMetrics::Render(std::string& text) const {
  constexpr char kMails[] = "kestranid_smtp_mails_total";
  AppendFamilyHeader(text, kMails, "counter",
                     "Mails given to the SMTP front end, by what became of them.");
  for (std::size_t i = 0; i < mails_.size(); ++i) {
    AppendSample(text, kMails, LabelPair("result", kMailResults[i]),
                 std::to_string(mails_[i].load()));
  }
  constexpr char kRefusals[] = "kestranid_smtp_refusals_total";
  AppendFamilyHeader(text, kRefusals, "counter",
                     "Refusals of the SMTP front end's clients, by reason.");
  for (std::size_t i = 0; i < refusals_.size(); ++i) {
    AppendSample(text, kRefusals, LabelPair("reason", kRefusalReasons[i]),
                 std::to_string(refusals_[i].load()));
  }
}

}  // namespace kestrani
