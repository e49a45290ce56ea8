// kestranid queue: every page of the queue file, one line each (admin_commands.h).
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "base/write_all.h"
#include "gateway/admin/admin_commands.h"
#include "gateway/common/listing_text.h"
#include "gateway/common/printable_text.h"
#include "gateway/page/priority.h"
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

// One line's cells, in the order of the header.
struct Cells {
  std::string id, accepted, address, length, state, attempts, priority, recipient, sentWith;
};

std::string Columns(const Cells& cells) {
  std::string line;
  AppendColumn(line, cells.id, 8);
  AppendColumn(line, cells.accepted, 20);
  AppendColumn(line, cells.address, 7);
  AppendColumn(line, cells.length, 6);
  AppendColumn(line, cells.state, 11);
  AppendColumn(line, cells.attempts, 8);
  AppendColumn(line, cells.priority, 6);
  AppendColumn(line, cells.recipient, 12);
  AppendColumn(line, cells.sentWith, 9);
  return line;
}

std::string Header(bool withText) {
  std::string line = Columns({"ID", "ACCEPTED", "ADDRESS", "LENGTH", "STATE", "ATTEMPTS", "CLASS",
                              "RECIPIENT", "SENT-WITH"});
  if (!withText) return line + "ANSWER\n";
  AppendColumn(line, "ANSWER", kAnswerWidth);
  return line + "TEXT\n";
}

// "-" for none: an address given as such, a page sent in its own frame.
std::string OrDash(const std::string& text) {
  return text.empty() ? "-" : text;
}

// Whom the page was asked for: the recipient ("-" for an address given as such). For a page from
// an equipment input, the recipient when there is one, then the source, the input's name, the
// call and, in brackets, what the equipment sent beside: "ward3, espa fire-panel 550 (beep 3)".
std::string AskedFor(const StoredPage& page) {
  const std::string recipient = MaskControlBytes(page.recipient);
  if (page.input.empty()) return OrDash(recipient);
  std::string cell = recipient.empty() ? std::string() : recipient + ", ";
  cell += std::string(PageSourceName(page.source)) + " " + MaskControlBytes(page.input);
  if (!page.reference.empty()) cell += " " + ShownCp1252(page.reference);
  if (!page.details.empty()) cell += " (" + ShownCp1252(page.details) + ")";
  return cell;
}

std::string PageLine(const StoredPage& page, bool withText) {
  std::string line =
      Columns({std::to_string(page.id), UtcTimeText(page.acceptedMs), std::to_string(page.address),
               std::to_string(page.text.size()), std::string(PageStateName(page.state)),
               std::to_string(page.attempts), std::string(PriorityName(page.priority)),
               AskedFor(page), page.sentWith != 0 ? std::to_string(page.sentWith) : "-"});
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
