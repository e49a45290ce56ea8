// The queue's views for an operator's console: each filter's pages newest first, the paging by
// the last id shown (no page twice, none missed while new ones come in), the bound of a view, the
// read through the reader, and the indexes each kind of view walks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gateway/queue/queue_reader.h"
#include "gateway/sqlite/sqlite_queue.h"
#include "gateway/sqlite/view_statements.h"
#include "tests/gateway/query_plan.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

// A page added at hour h is accepted at kStart + h * kHour, so a time filter can be written in
// whole hours.
constexpr UnixMs kStart = 1'700'000'000'000;
constexpr UnixMs kHour = 3'600'000;

// Runs statements on the file beside the queue's own connection.
void RunOnFile(const std::string& path, const std::string& sql) {
  // This is a connection of its own beside the queue's, used to set states directly and to
  // bulk-insert history. A failed ASSERT here returns only from this helper.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

// The ids keep the view's order, so a comparison checks the order as well as which pages appear.
std::vector<std::int64_t> IdsOf(const PageView& view) {
  std::vector<std::int64_t> ids;
  for (const StoredPage& page : view.pages) ids.push_back(page.id);
  return ids;
}

class QueueViewsTest : public ::testing::Test {
 protected:
  // Each test opens a fresh queue.db in its own temporary directory.
  void SetUp() override {
    std::string reason;
    queue_ = OpenSqliteQueue(path_, SyncMode::kNormal, reason);
    ASSERT_TRUE(queue_) << reason;
  }
  // A page accepted at kStart + hour hours; its id.
  std::int64_t Add(std::int32_t address, std::string recipient, PageSource source, int hour) {
    NewPage page;
    page.address = address;
    page.text = "page " + std::to_string(hour);
    page.recipient = std::move(recipient);
    page.source = source;
    const auto ids = queue_->Add({page}, kStart + hour * kHour, kHour);
    EXPECT_TRUE(ids) << queue_->LastError();
    // A failed add yields -1, an id no page has, so the test goes on and fails on its comparison.
    return ids ? ids->front() : -1;
  }
  void AddPlain(int count) {
    // Addresses cycle through 1000000, 1000001 and 1000002, so page id k has address 1000000 + (k
    // - 1) % 3.
    for (int i = 0; i < count; ++i) Add(1000000 + i % 3, "", PageSource::kSnpp, i);
  }
  void SetState(std::int64_t id, PageState state) {
    // The state name is written straight into the row through a second connection, so a page can
    // take any state without being sent.
    RunOnFile(path_, "UPDATE pages SET state = '" + std::string(PageStateName(state)) +
                         "' WHERE id = " + std::to_string(id));
  }
  PageView View(const PageFilter& filter, std::optional<std::int64_t> before = std::nullopt,
                std::size_t limit = 100) {
    // A failed ListPages is reported and turned into an empty view, so the caller compares against
    // no pages instead of stopping.
    const std::optional<PageView> view = queue_->ListPages(filter, before, limit);
    EXPECT_TRUE(view) << queue_->LastError();
    return view.value_or(PageView{});
  }
  // Every page of filter, view after view of size; fails when a view repeats a page.
  std::vector<std::int64_t> Walk(const PageFilter& filter, std::size_t size,
                                 const std::function<void()>& between = {}) {
    std::vector<std::int64_t> ids;
    std::optional<std::int64_t> before;
    // The cap of 1000 views ends a walk whose cursor never runs out.
    for (int views = 0; views < 1000; ++views) {
      const PageView view = View(filter, before, size);
      EXPECT_LE(view.pages.size(), size);
      for (const std::int64_t id : IdsOf(view)) ids.push_back(id);
      // A view without nextBeforeId is the last one. The between callback runs only between two
      // views, never after the last.
      if (!view.nextBeforeId) break;
      EXPECT_EQ(*view.nextBeforeId, ids.back()) << "the next view goes on after the last shown";
      before = view.nextBeforeId;
      if (between) between();
    }
    return ids;
  }

  // dir_ is declared before path_, so it is built first and path_ can name a file inside it.
  TempDir dir_{"views"};
  std::string path_ = dir_.file("queue.db");
  std::unique_ptr<PageQueue> queue_;
};

PageFilter States(std::set<PageState> states) {
  PageFilter filter;
  filter.states = std::move(states);
  return filter;
}
PageFilter Recipient(std::string recipient) {
  PageFilter filter;
  filter.recipient = std::move(recipient);
  return filter;
}
PageFilter Accepted(std::optional<int> fromHour, std::optional<int> toHour) {
  PageFilter filter;
  // A missing bound leaves its field unset, so that side of the time range is open.
  if (fromHour) filter.acceptedFromMs = kStart + *fromHour * kHour;
  if (toHour) filter.acceptedToMs = kStart + *toHour * kHour;
  return filter;
}

TEST_F(QueueViewsTest, EachFilterShowsItsPagesNewestFirst) {
  using S = PageState;
  using P = PageSource;
  struct Fixed {
    std::int32_t address;
    const char* recipient;
    PageSource source;
    PageState state;
  };
  // Pages 1 to 8 are added at hours 1 to 8. New pages start queued, so only the other states are
  // set afterwards.
  const Fixed fixed[] = {
      {1000001, "anna", P::kSnpp, S::kConfirmed},        // 1, hour 1
      {1000002, "", P::kHttp, S::kFailed},               // 2, hour 2
      {1000001, "Ops", P::kSmtp, S::kQueued},            // 3, hour 3
      {1000003, "anna", P::kTap, S::kRefused},           // 4, hour 4
      {1000001, "", P::kSnpp, S::kConfirmed},            // 5, hour 5
      {1000002, "ops", P::kHttp, S::kCancelled},         // 6, hour 6
      {1000003, "bert", P::kEspa, S::kSending},          // 7, hour 7
      {1000001, "anna", P::kAlertmanager, S::kExpired},  // 8, hour 8
  };
  for (int i = 0; i < 8; ++i) {
    const std::int64_t id = Add(fixed[i].address, fixed[i].recipient, fixed[i].source, i + 1);
    ASSERT_EQ(id, i + 1);
    if (fixed[i].state != S::kQueued) SetState(id, fixed[i].state);
  }
  // Recipient anna, confirmed or expired, and from alertmanager: only page 8 meets all three.
  PageFilter annaExpired = Recipient("anna");
  annaExpired.states = {S::kConfirmed, S::kExpired};
  annaExpired.source = P::kAlertmanager;
  // Hours 1 to 4 with the recipient given as address 1000001 match pages 1 and 3. Page 4 has
  // another address. Both bounds are inclusive, as "a time range" taking pages 3 through 6 shows.
  PageFilter earlyOfPager = Accepted(1, 4);
  earlyOfPager.recipient = "1000001";
  earlyOfPager.states = {S::kConfirmed, S::kRefused, S::kQueued};
  PageFilter http;
  http.source = P::kHttp;
  PageFilter httpLate = Accepted(3, std::nullopt);
  httpLate.source = P::kHttp;

  const std::pair<const char*, PageFilter> cases[] = {
      {"none", PageFilter{}},
      {"one state", States({S::kConfirmed})},
      {"a state no page has", States({S::kUnconfirmed})},
      {"several states", States({S::kQueued, S::kRefused, S::kCancelled})},
      {"every state", States({S::kQueued, S::kSending, S::kConfirmed, S::kRefused, S::kUnconfirmed,
                              S::kFailed, S::kExpired, S::kCancelled})},
      {"a name", Recipient("anna")},
      {"a name in other case", Recipient("ANNA")},
      {"a group both ways", Recipient("OPS")},
      {"an address", Recipient("1000001")},
      {"an address no page has", Recipient("1000009")},
      {"digits past any number", Recipient("99999999999999999999999")},
      {"a name no page has", Recipient("carl")},
      {"no name: the address given", Recipient("")},
      {"a source", http},
      {"a time range", Accepted(3, 6)},
      {"from a time", Accepted(7, std::nullopt)},
      {"up to a time", Accepted(std::nullopt, 1)},
      {"name, states and source", annaExpired},
      {"address, states and time", earlyOfPager},
      {"source and time", httpLate},
  };
  // Entries line up with the cases by position. Names match without regard to case, so OPS finds
  // pages 3 and 6. A number matches by address, whatever the name. An empty name matches pages
  // with no recipient, 2 and 5. Digits too long for any address match nothing, without an error.
  const std::vector<std::vector<std::int64_t>> expected = {
      {8, 7, 6, 5, 4, 3, 2, 1},
      {5, 1},
      {},
      {6, 4, 3},
      {8, 7, 6, 5, 4, 3, 2, 1},
      {8, 4, 1},
      {8, 4, 1},
      {6, 3},
      {8, 5, 3, 1},
      {},
      {},
      {},
      {5, 2},
      {6, 2},
      {6, 5, 4, 3},
      {8, 7},
      {1},
      {8},
      {3, 1},
      {6},
  };
  // Keeps the two tables the same length, so no case goes unchecked.
  ASSERT_EQ(std::size(cases), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    const PageView view = View(cases[i].second);
    EXPECT_EQ(IdsOf(view), expected[i]);
    // Every case fits the default limit of 100, so no view points to a further one.
    EXPECT_FALSE(view.nextBeforeId);
  }
  // A page of a view is the whole page.
  const PageView one = View(Recipient("bert"));
  ASSERT_EQ(one.pages.size(), 1u);
  EXPECT_EQ(one.pages[0].state, S::kSending);
  EXPECT_EQ(one.pages[0].source, P::kEspa);
  EXPECT_EQ(one.pages[0].address, 1000003);
  EXPECT_EQ(one.pages[0].text, "page 7");
  EXPECT_EQ(one.pages[0].acceptedMs, kStart + 7 * kHour);
}

TEST_F(QueueViewsTest, ViewAfterViewShowsEveryPageOnceWhilePagesComeIn) {
  AddPlain(23);
  std::vector<std::int64_t> all;
  for (std::int64_t id = 23; id >= 1; --id) all.push_back(id);
  int hour = 100;
  // Pages accepted between two views are newer than the first: none of them shows, none of the
  // older ones is pushed off or shown twice.
  EXPECT_EQ(Walk({}, 5, [&] { Add(1000000, "", PageSource::kSnpp, hour++); }), all);
  std::vector<std::int64_t> withNew = {27, 26, 25, 24};
  withNew.insert(withNew.end(), all.begin(), all.end());
  EXPECT_EQ(Walk({}, 1), withNew) << "a walk begun after them shows them too";

  // With a filter, the views go on before the last page shown of the filter.
  std::vector<std::int64_t> ofPager;
  for (std::int64_t id = 23; id >= 1; --id) {
    // (id - 1) % 3 == 1 picks the ids whose address is 1000001: 2, 5, and so on up to 23, eight
    // pages in four full views of 2.
    if ((id - 1) % 3 == 1) ofPager.push_back(id);
  }
  EXPECT_EQ(Walk(Recipient("1000001"), 2), ofPager);
}

TEST_F(QueueViewsTest, AFullLastViewTellsOfNoMore) {
  AddPlain(10);
  // With 10 pages and a limit of 5, the first view ends at 6 and points there for the next.
  const PageView first = View({}, std::nullopt, 5);
  EXPECT_EQ(IdsOf(first), (std::vector<std::int64_t>{10, 9, 8, 7, 6}));
  ASSERT_TRUE(first.nextBeforeId);
  EXPECT_EQ(*first.nextBeforeId, 6);
  const PageView second = View({}, first.nextBeforeId, 5);
  EXPECT_EQ(IdsOf(second), (std::vector<std::int64_t>{5, 4, 3, 2, 1}));
  // nextBeforeId is set only when pages lie beyond the view, not merely when the view is full.
  EXPECT_FALSE(second.nextBeforeId) << "exactly the limit was left: no view after it";
  // Nothing lies before id 1. A cursor above every id acts like no cursor and starts from the
  // newest page.
  EXPECT_TRUE(View({}, 1, 5).pages.empty());
  EXPECT_EQ(IdsOf(View({}, 1'000'000, 2)), (std::vector<std::int64_t>{10, 9}));
}

TEST_F(QueueViewsTest, AViewIsBoundedToOneToItsMostPages) {
  std::vector<NewPage> many(kMostPagesOfView + 20);
  for (NewPage& page : many) page.address = 1000000;
  ASSERT_TRUE(queue_->Add(many, kStart, kHour)) << queue_->LastError();
  // A limit of 0 still yields one page. A limit of a million is cut to kMostPagesOfView, and the
  // 20 pages past that come in the following view.
  const PageView none = View({}, std::nullopt, 0);
  EXPECT_EQ(none.pages.size(), 1u);
  EXPECT_TRUE(none.nextBeforeId);
  const PageView huge = View({}, std::nullopt, 1'000'000);
  EXPECT_EQ(huge.pages.size(), kMostPagesOfView);
  ASSERT_TRUE(huge.nextBeforeId);
  EXPECT_EQ(View({}, huge.nextBeforeId, 1'000'000).pages.size(), 20u);
}

TEST_F(QueueViewsTest, TheReaderListsAViewOffTheCallersThread) {
  AddPlain(4);
  std::string reason;
  // The reader takes its own queue connection on the same file.
  QueueReader reader(OpenSqliteQueue(path_, SyncMode::kNormal, reason));
  std::promise<std::optional<PageView>> read;
  // The result comes back through the callback. The promise blocks the test until it arrives, here
  // page 2, the only one addressed to 1000001.
  reader.ListPages(Recipient("1000001"), std::nullopt, 10,
                   [&](std::optional<PageView> view) { read.set_value(std::move(view)); });
  const std::optional<PageView> view = read.get_future().get();
  ASSERT_TRUE(view);
  EXPECT_EQ(IdsOf(*view), (std::vector<std::int64_t>{2}));
}

// Each kind of view walks an index in the order shown and stops at the view's size, without a
// sort, also behind a long history: one recipient by name (case ignored) or by address, one
// source; a view by state or by time alone walks the pages by id.
TEST(QueueViewsPlan, EachKindOfViewWalksItsIndex) {
  TempDir dir("views");
  const std::string path = dir.file("history.db");
  {
    std::string reason;
    // Opening the queue creates the file with its tables and indexes; the queue is closed again
    // right after.
    ASSERT_TRUE(OpenSqliteQueue(path, SyncMode::kNormal, reason)) << reason;
  }
  // 5000 rows give 50 addresses and 40 recipients, make every 10th row http and every 100th row
  // queued, so each filter matches many rows over a long history.
  RunOnFile(path,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
            "INSERT INTO pages(address, text, source, state, accepted_ms, due_ms, expires_ms, "
            "recipient) SELECT i % 50, 'x', CASE WHEN i % 10 = 0 THEN 'http' ELSE 'snpp' END, "
            "CASE WHEN i % 100 = 0 THEN 'queued' ELSE 'confirmed' END, i, i, i + 1000, "
            "'pager-' || (i % 40) FROM n");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Each combination of view terms is paired with the index its plan must use. 0 means no filter,
  // and views by state or by time alone walk the integer primary key.
  const std::pair<unsigned, const char*> views[] = {
      {0, "INTEGER PRIMARY KEY"},
      {kViewOneState, "INTEGER PRIMARY KEY"},
      {kViewName, "INDEX pages_by_recipient"},
      {kViewAddress, "INDEX pages_by_address"},
      {kViewSource, "INDEX pages_by_source"},
      {kViewFrom | kViewTo, "INTEGER PRIMARY KEY"},
      {kViewName | kViewFrom, "INDEX pages_by_recipient"},
      {kViewStates, "INTEGER PRIMARY KEY"},
  };
  for (const auto& [terms, index] : views) {
    const std::string sql = ViewSql(terms);
    const std::string steps = QueryPlanSteps(raw, sql);
    EXPECT_NE(steps.find(std::string("USING ") + index), std::string::npos) << sql << steps;
    // The plan must not build a TEMP B-TREE to sort. The order has to come from walking the index,
    // so the view can stop at its size.
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << sql << steps;
  }
  sqlite3_close(raw);
}

}  // namespace
}  // namespace kestrani
