// The two commands of kestranid for its administrator, each writing to the descriptors given and
// giving the exit status: 0 done, 1 it failed (the reason on errFd). kestranid itself exits 2 for
// a command line it cannot read, before either runs.
//
// RunQueueListing lists every page of the queue file config.queuePath (a missing file is an
// error: it is never made here), a header line first, then one line per page by id, in columns
// (here closed up):
//
//   ID  ACCEPTED  ADDRESS  LENGTH  STATE  ATTEMPTS  CLASS  RECIPIENT  SENT-WITH  ANSWER  [TEXT]
//   17  2026-12-17T10:31:37Z  1234567  4  confirmed  1  normal  ward3-nurse  15  194f4b  [Disk]
//
// accepted in UTC, the length in bytes, the class, the recipient the page was asked for ("-" when
// the client gave the address), the page whose frame carried it when it went on air joined to
// another ("-" in its own), the answer the bytes of the last attempt in hex ("-" before the
// first). withText adds the message, Windows-1252 turned to UTF-8, with a control or
// undefined byte written \xNN and a backslash \\, so that a text cannot act on the terminal.
//
// RunConfigCheck reads the config file (which must exist when mustExist) and judges it as the
// daemon would (ConfigProblems, and RosterProblems of its recipients): "kestranid: <path>: ok"
// on outFd, or each problem on its own line on errFd. With whoAtMs, and recipients without
// problems, it then writes on outFd whom each group pages at that moment, one line each
// (WhoIsOnDuty, recipients/roster.h).
#pragma once

#include <optional>
#include <string>

#include "gateway/common/clock.h"
#include "gateway/config/config.h"

namespace kestrani {

int RunQueueListing(const GatewayConfig& config, bool withText, int outFd, int errFd);

int RunConfigCheck(const std::string& path, bool mustExist, int outFd, int errFd,
                   std::optional<UnixMs> whoAtMs = std::nullopt);

}  // namespace kestrani
