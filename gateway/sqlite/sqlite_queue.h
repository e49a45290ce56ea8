// The queue kept in a SQLite file: the one way to open it.
//
// OpenSqliteQueue opens one connection to the file at path, creating the file when it is
// missing, checks it (quick_check), sets write-ahead logging (so that the connections of the
// writer and the sender work side by side) with a busy timeout and the commits' sync by mode,
// and brings a file of an older schema version to this one. Nothing, and the reason naming the
// file, when it cannot.
#pragma once

#include <memory>
#include <string>

#include "gateway/queue/page_queue.h"

namespace kestrani {

std::unique_ptr<PageQueue> OpenSqliteQueue(const std::string& path, SyncMode mode,
                                           std::string& reason);

}  // namespace kestrani
