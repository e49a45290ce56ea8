// kestranid queue: every page of the queue file, one line each (admin_commands.h).
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "base/write_all.h"
#include "gateway/admin/admin_commands.h"
#include "gateway/common/listing_text.h"
#include "gateway/common/printable_text.h"
#include "gateway/queue/page_queue.h"
#include "gateway/sqlite/sqlite_queue.h"

namespace kestrani {

namespace {

constexpr std::size_t kFlushBytes = 1 << 16;
constexpr std::size_t kAnswerWidth = 6;  // 0x19 O K

// The text and blanks up to width, then two blanks.
void AppendColumn(std::string& line, const std::string& text, std::size_t width) {
  line += text;
  line.append(text.size() < width ? width - text.size() : 0, ' ');
  line += "  ";
}

std::string Columns(const std::string& id, const std::string& accepted, const std::string& address,
                    const std::string& length, const std::string& state,
                    const std::string& attempts) {
  std::string line;
  AppendColumn(line, id, 8);
  AppendColumn(line, accepted, 20);
  AppendColumn(line, address, 7);
  AppendColumn(line, length, 6);
  AppendColumn(line, state, 11);
  AppendColumn(line, attempts, 8);
  return line;
}

std::string Header(bool withText) {
  std::string line = Columns("ID", "ACCEPTED", "ADDRESS", "LENGTH", "STATE", "ATTEMPTS");
  if (!withText) return line + "ANSWER\n";
  AppendColumn(line, "ANSWER", kAnswerWidth);
  return line + "TEXT\n";
}

std::string PageLine(const StoredPage& page, bool withText) {
  std::string line = Columns(std::to_string(page.id), UtcTimeText(page.acceptedMs),
                             std::to_string(page.address), std::to_string(page.text.size()),
                             std::string(PageStateName(page.state)), std::to_string(page.attempts));
  if (!withText) return line + HexBytes(page.lastAnswer) + "\n";
  AppendColumn(line, HexBytes(page.lastAnswer), kAnswerWidth);
  return line + ShownCp1252(page.text) + "\n";
}

int Fail(int errFd, const std::string& why) {
  WriteAll(errFd, "kestranid: " + MaskControlBytes(why) + "\n");
  return 1;
}

}  // namespace

int RunQueueListing(const GatewayConfig& config, bool withText, int outFd, int errFd) {
  const std::string& path = config.queuePath;
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return Fail(errFd, path + ": no queue file there");
  std::string reason;
  const std::unique_ptr<PageQueue> queue = OpenSqliteQueue(path, SyncMode::kNormal, reason);
  if (!queue) return Fail(errFd, path + ": " + reason);
  const std::vector<StoredPage> pages = queue->List();
  if (!queue->LastError().empty()) return Fail(errFd, path + ": " + queue->LastError());
  std::string out = Header(withText);
  for (const StoredPage& page : pages) {
    out += PageLine(page, withText);
    if (out.size() < kFlushBytes) continue;
    if (!WriteAll(outFd, out)) return 1;
    out.clear();
  }
  return WriteAll(outFd, out) ? 0 : 1;
}

}  // namespace kestrani
