// The queue's views with a long history: a queue file of many pages (100,000 unless told), of
// every state, source, recipient and time, and the time of each kind of view an operator's
// console asks for, the median of several runs, beside a read of the whole queue (List) in the
// same run. With --plans, SQLite's plan of each view's statement as well; with --keep, the queue
// file stays (its path is shown). The file is made in $TMPDIR (/tmp unless set; on tmpfs the
// commits are not timed to a disk). Run by hand:
//   build/bench/queue_views [--plans] [--keep] [pages [runs]]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gateway/queue/page_queue.h"
#include "gateway/sqlite/sqlite_queue.h"
#include "gateway/sqlite/view_statements.h"

namespace kestrani {
namespace {

constexpr UnixMs kStart = 1'700'000'000'000;
constexpr UnixMs kStep = 30'000;  // a page every 30 s: 100,000 pages are five weeks
constexpr int kRecipients = 200;
constexpr std::size_t kViewSize = 50;
constexpr UnixMs kHourMs = 3'600'000;

std::string RecipientOf(int i) {
  return "pager-" + std::to_string(i % kRecipients);
}

// Most pages by SNPP and HTTP, few by mail and the equipment: 50, 30, 10, 6, 3 and 1 %.
PageSource SourceOf(int i) {
  const int percent = i % 100;
  if (percent < 50) return PageSource::kSnpp;
  if (percent < 80) return PageSource::kHttp;
  if (percent < 90) return PageSource::kAlertmanager;
  if (percent < 96) return PageSource::kSmtp;
  if (percent < 99) return PageSource::kEspa;
  return PageSource::kTap;
}

NewPage PageNumber(int i) {
  NewPage page;
  page.address = 1'000'000 + (i % kRecipients) * 7;
  page.text = "boiler " + std::to_string(i) + " pressure low";
  page.source = SourceOf(i);
  page.priority = static_cast<Priority>(i % 4);
  if (i % 5 != 0) page.recipient = RecipientOf(i);  // one in five to an address given as such
  return page;
}

bool Fill(PageQueue& queue, int pages) {
  constexpr int kBatch = 500;
  for (int first = 0; first < pages; first += kBatch) {
    std::vector<NewPage> batch;
    for (int i = first; i < std::min(pages, first + kBatch); ++i) batch.push_back(PageNumber(i));
    // Each page of a batch is accepted at the time of its first: close enough to a page a step.
    if (!queue.Add(batch, kStart + first * kStep, kHourMs)) return false;
  }
  return true;
}

// Most pages confirmed, as in a queue that has run for weeks; the others spread over the states.
bool SpreadStates(const std::string& path) {
  sqlite3* db = nullptr;
  const bool opened = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
  const bool spread =
      opened && sqlite3_exec(db,
                             "UPDATE pages SET state = CASE id % 100 WHEN 0 THEN 'queued' WHEN 1 "
                             "THEN 'refused' WHEN 2 THEN 'unconfirmed' WHEN 3 THEN 'sending' WHEN "
                             "4 THEN 'cancelled' WHEN 5 THEN 'failed' WHEN 6 THEN 'failed' WHEN 7 "
                             "THEN 'expired' WHEN 8 THEN 'expired' ELSE 'confirmed' END",
                             nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return spread;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The milliseconds of read, median of runs.
double MedianMs(int runs, const std::function<bool()>& read) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto started = std::chrono::steady_clock::now();
    if (!read()) {
      std::fprintf(stderr, "queue_views: a read failed\n");
      std::exit(1);
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
  }
  return Median(times);
}

// The view of filter after pageNumber - 1 views before it; false when one failed.
bool NthView(PageQueue& queue, const PageFilter& filter, int pageNumber, std::size_t& shown) {
  std::optional<std::int64_t> before;
  for (int n = 0; n < pageNumber; ++n) {
    const std::optional<PageView> view = queue.ListPages(filter, before, kViewSize);
    if (!view) return false;
    shown = view->pages.size();
    if (!view->nextBeforeId) return true;
    before = view->nextBeforeId;
  }
  return true;
}

void PrintPlans(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  for (unsigned terms = 0; terms < kViewTermSets; ++terms) {
    if ((terms & kViewOneState) && (terms & kViewStates)) continue;
    if ((terms & kViewName) && (terms & kViewAddress)) continue;
    sqlite3_stmt* plan = nullptr;
    const std::string sql = "EXPLAIN QUERY PLAN " + ViewSql(terms);
    sqlite3_prepare_v2(db, sql.c_str(), -1, &plan, nullptr);
    std::string steps;
    while (sqlite3_step(plan) == SQLITE_ROW) {
      steps += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
      steps += "; ";
    }
    sqlite3_finalize(plan);
    std::printf("plan %3u: %s\n", terms, steps.c_str());
  }
  sqlite3_close(db);
}

// The milliseconds an acceptance takes on the full file: one page a commit, each commit on disk
// before it returns (as the writer stores a request), the median of kAdds.
double AddOneByOneMs(const std::string& path, int pages) {
  constexpr int kAdds = 500;
  std::string reason;
  std::unique_ptr<PageQueue> queue = OpenSqliteQueue(path, SyncMode::kFull, reason);
  if (!queue) return -1;
  std::vector<double> times;
  for (int i = 0; i < kAdds; ++i) {
    const auto started = std::chrono::steady_clock::now();
    if (!queue->Add({PageNumber(pages + i)}, kStart + (pages + i) * kStep, kHourMs)) return -1;
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
  }
  return Median(times);
}

struct Figure {
  const char* name;
  PageFilter filter;
  int pageNumber;
};

int Run(bool plans, bool keep, int pages, int runs) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("queue-views-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "queue.db").string();
  std::string reason;
  {
    std::unique_ptr<PageQueue> queue = OpenSqliteQueue(path, SyncMode::kNormal, reason);
    const auto started = std::chrono::steady_clock::now();
    if (!queue || !Fill(*queue, pages)) {
      std::fprintf(stderr, "queue_views: cannot fill %s: %s\n", path.c_str(), reason.c_str());
      return 1;
    }
    const std::chrono::duration<double> filled = std::chrono::steady_clock::now() - started;
    std::printf("filled with %d pages in %.2f s, 500 a commit\n", pages, filled.count());
  }
  if (!SpreadStates(path)) return 1;
  if (plans) PrintPlans(path);
  std::unique_ptr<PageQueue> queue = OpenSqliteQueue(path, SyncMode::kNormal, reason);
  if (!queue) return 1;

  const UnixMs middle = kStart + (pages / 2) * kStep;
  PageFilter sourceAndTime;
  sourceAndTime.source = PageSource::kSmtp;
  sourceAndTime.acceptedFromMs = middle;
  sourceAndTime.acceptedToMs = middle + 24 * kHourMs;
  PageFilter oldDay;
  oldDay.acceptedFromMs = kStart + kHourMs;
  oldDay.acceptedToMs = kStart + 25 * kHourMs;
  PageFilter before;  // matches none: the view reads every page to find that out
  before.acceptedToMs = kStart - 1;
  const std::vector<Figure> figures = {
      {"first view, no filter", {}, 1},
      {"one recipient by name", {{}, RecipientOf(17), {}, {}, {}}, 1},
      {"one recipient by address", {{}, std::to_string(1'000'000 + 17 * 7), {}, {}, {}}, 1},
      {"one state, failed (2 %)", {{PageState::kFailed}, {}, {}, {}, {}}, 1},
      {"one state, confirmed (91 %)", {{PageState::kConfirmed}, {}, {}, {}, {}}, 1},
      {"open states (4 %)",
       {{PageState::kQueued, PageState::kSending, PageState::kRefused, PageState::kUnconfirmed},
        {},
        {},
        {},
        {}},
       1},
      {"confirmed or failed (93 %)",
       {{PageState::kConfirmed, PageState::kFailed}, {}, {}, {}, {}},
       1},
      {"cancelled or sending (2 %)",
       {{PageState::kCancelled, PageState::kSending}, {}, {}, {}, {}},
       1},
      {"source and a day", sourceAndTime, 1},
      {"one source, tap (1 %)", {{}, {}, PageSource::kTap, {}, {}}, 1},
      {"a day of the first week", oldDay, 1},
      {"before the first page (none)", before, 1},
      {"a name no page has (none)", {{}, std::string("nobody"), {}, {}, {}}, 1},
      {"tenth view, no filter", {}, 10},
      {"tenth view, one recipient", {{}, RecipientOf(17), {}, {}, {}}, 10},
      {"tenth view, failed", {{PageState::kFailed}, {}, {}, {}, {}}, 10},
      {"tenth view, source tap", {{}, {}, PageSource::kTap, {}, {}}, 10},
  };
  const double addMs = AddOneByOneMs(path, pages);
  std::size_t listed = 0;
  const double listMs = MedianMs(runs, [&] {
    listed = queue->List().size();
    return listed >= static_cast<std::size_t>(pages);
  });
  std::printf("%d pages, median of %d runs, views of %zu\n", pages, runs, kViewSize);
  std::printf("  %-32s %9.3f ms  (each on disk before the next)\n", "a page added, one a commit",
              addMs);
  std::printf("  %-32s %9.2f ms  (%zu pages)\n", "List(), every page", listMs, listed);
  for (const Figure& figure : figures) {
    std::size_t shown = 0;
    const double ms =
        MedianMs(runs, [&] { return NthView(*queue, figure.filter, figure.pageNumber, shown); });
    std::printf("  %-32s %9.3f ms  (%zu pages, %.4f x List)\n", figure.name, ms, shown,
                ms / listMs);
  }
  queue.reset();
  if (keep) {
    std::printf("queue file kept: %s\n", path.c_str());
  } else {
    std::filesystem::remove_all(folder);
  }
  return 0;
}

}  // namespace
}  // namespace kestrani

int main(int argc, char** argv) {
  bool plans = false;
  bool keep = false;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--plans") {
      plans = true;
    } else if (argument == "--keep") {
      keep = true;
    } else {
      numbers.push_back(std::atoi(argv[i]));
    }
  }
  const int pages = !numbers.empty() && numbers[0] > 0 ? numbers[0] : 100'000;
  const int runs = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 7;
  return kestrani::Run(plans, keep, pages, runs);
}
