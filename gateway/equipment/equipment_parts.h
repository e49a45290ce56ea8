// What every input of the site's equipment shares with the rest of the gateway: the one intake
// for its calls, the writer for the cancels of ESPA resets, the reader for status requests, the
// config as it is at each call, the metrics (the inputs' own among them), the log, and whether the
// transmitter's port is open (an ESPA system status). They outlive the inputs.
#pragma once

#include <functional>

#include "gateway/common/log.h"
#include "gateway/config/live_config.h"
#include "gateway/intake/intake.h"
#include "gateway/metrics/metrics.h"
#include "gateway/queue/queue_reader.h"
#include "gateway/queue/queue_writer.h"

namespace kestrani {

struct EquipmentParts {
  Intake& intake;
  QueueWriter& writer;
  QueueReader& reader;
  const LiveConfig& config;
  Metrics& metrics;  // the inputs' own families among them (Metrics::Inputs)
  Log& log;
  std::function<bool()> transmitterUp;
};

// The request as it came from the input name: the call as the equipment named it, and what it
// sent beside.
void MarkEquipmentOrigin(PageRequest& request, const std::string& input, std::string reference,
                         std::string details);

// "unknown recipient ward9", "text does not fit", ...: an intake's refusal for the log.
std::string RefusalText(const Refusal& refusal);

// The recipient of one of the site's call numbers (a mapping of the input's), or nothing.
std::optional<Recipient> MappedRecipient(const std::vector<CallMapping>& mapping,
                                         std::string_view callNumber);

}  // namespace kestrani
