// The two commands of kestranid for its administrator, each writing to the descriptors given and
// giving the exit status: 0 done, 1 it failed (the reason on errFd). kestranid itself exits 2 for
// a command line it cannot read, before either runs.
//
// RunQueueListing lists every page of the queue file config.queuePath (a missing file is an
// error: it is never made here), a header line first, then one line per page by id, in columns
// (here closed up):
//
//   ID  ACCEPTED  CLASS  ADDRESS  RECIPIENT  LENGTH  STATE  ATTEMPTS  SENT-WITH  ANSWER  [TEXT]
//   17  2026-12-17T10:31:37Z  normal  1234567  ward3-nurse  4  confirmed  1  15  194f4b  [Disk]
//
// accepted in UTC, the class, the recipient the page was asked for ("-" when the client gave the
// address), the length in bytes, the page whose frame carried it when it went on air joined to
// another ("-" in its own), the answer the bytes of the last attempt in hex ("-" before the
// first). withText adds the message, Windows-1252 turned to UTF-8, with a control or
// undefined byte written \xNN and a backslash \\, so that a text cannot act on the terminal.
//
// RunConfigCheck reads the config file (which must exist when mustExist) and judges it as the
// daemon would: "kestranid: <path>: ok" on outFd, or each problem on its own line on errFd.
#pragma once

#include <string>

#include "gateway/config/config.h"

namespace kestrani {

int RunQueueListing(const GatewayConfig& config, bool withText, int outFd, int errFd);

int RunConfigCheck(const std::string& path, bool mustExist, int outFd, int errFd);

}  // namespace kestrani
