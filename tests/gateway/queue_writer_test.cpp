// The queue's writer: requests that wait together are committed together, each gets its own
// ids, and one that cannot be stored fails alone; a keyed request is stored once, also across a
// restart between its commit and its answer.
#include "gateway/queue/queue_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "gateway/sqlite/sqlite_queue.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

struct Answer {
  std::optional<std::vector<std::int64_t>> ids;
  std::string reason;
  bool duplicate = false;
};

constexpr UnixMs kDay = 86'400'000;

NewPage Page(std::int32_t address, std::string text, PageSource source = PageSource::kSnpp) {
  NewPage page;
  page.address = address;
  page.text = std::move(text);
  page.source = source;
  return page;
}

class QueueWriterTest : public ::testing::Test {
 protected:
  std::unique_ptr<PageQueue> OpenQueue() {
    std::string reason;
    auto queue = OpenSqliteQueue(dir_.file("queue.db"), SyncMode::kFull, reason);
    EXPECT_TRUE(queue) << reason;
    return queue;
  }
  std::unique_ptr<QueueWriter> StartWriter(std::unique_ptr<PageQueue> queue) {
    return std::make_unique<QueueWriter>(std::move(queue), 3'600'000, [this] { ++commits_; });
  }
  // A first request whose done holds the writer's thread until release is set; back once the
  // writer holds, so that what is submitted next waits together.
  void HoldWriter(QueueWriter& writer) {
    std::promise<void> held;
    writer.Submit({Page(1000, "hold")}, [this, &held](const auto&, const auto&) {
      held.set_value();
      release_.get_future().wait();
    });
    held.get_future().wait();
  }

  // A keyed request whose answer lands in answer.
  static void SubmitKeyed(QueueWriter& writer, std::vector<NewPage> pages, const std::string& key,
                          Answer& answer) {
    writer.SubmitOnce(std::move(pages), {key, kDay},
                      [&answer](const auto& ids, bool duplicate, const std::string& why) {
                        answer = {ids, why, duplicate};
                      });
  }

  TempDir dir_{"writer"};
  std::atomic<int> commits_{0};
  std::promise<void> release_;
};

TEST_F(QueueWriterTest, RequestsWaitingTogetherShareOneCommitAndGetTheirOwnIds) {
  constexpr int kThreads = 16;
  constexpr int kEach = 10;
  std::vector<Answer> answers(std::size_t{kThreads} * kEach);
  auto writer = StartWriter(OpenQueue());
  HoldWriter(*writer);
  std::vector<std::thread> clients;
  clients.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const int n = t * kEach + i;
        std::vector<NewPage> pages(1 + n % 3, Page(n + 8, std::to_string(n)));
        writer->Submit(std::move(pages), [&answers, n](const auto& ids, const std::string& why) {
          answers[n] = {ids, why};
        });
      }
    });
  }
  for (std::thread& client : clients) client.join();
  release_.set_value();
  writer.reset();  // commits what waits, calls every done, joins

  EXPECT_EQ(commits_, 2);  // the held one, then all the others together
  std::set<std::int64_t> seen;
  auto queue = OpenQueue();
  for (int n = 0; n < kThreads * kEach; ++n) {
    ASSERT_TRUE(answers[n].ids) << n << ": " << answers[n].reason;
    ASSERT_EQ(answers[n].ids->size(), 1u + n % 3);
    for (const std::int64_t id : *answers[n].ids) {
      EXPECT_TRUE(seen.insert(id).second);
      EXPECT_EQ(queue->Find(id)->text, std::to_string(n));
    }
  }
  EXPECT_EQ(queue->CountWaiting(), static_cast<std::int64_t>(seen.size()) + 1);
}

TEST_F(QueueWriterTest, ARequestTheFileCannotTakeFailsAloneAndWhole) {
  auto queue = OpenQueue();
  ASSERT_TRUE(queue->Add({Page(8, "first")}, 0, 1));
  ASSERT_TRUE(queue->CapPages(1));
  auto writer = StartWriter(std::move(queue));
  HoldWriter(*writer);
  std::vector<Answer> answers(3);
  const std::vector<std::vector<NewPage>> requests = {
      {Page(10, "small")},
      {Page(11, "fits"), Page(12, std::string(200'000, 'x'))},
      {Page(13, "small too")},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    writer->Submit(requests[i], [&answers, i](const auto& ids, const std::string& why) {
      answers[i] = {ids, why};
    });
  }
  release_.set_value();
  writer.reset();

  ASSERT_TRUE(answers[0].ids) << answers[0].reason;
  EXPECT_FALSE(answers[1].ids);
  EXPECT_NE(answers[1].reason.find("full"), std::string::npos) << answers[1].reason;
  ASSERT_TRUE(answers[2].ids) << answers[2].reason;
  EXPECT_EQ(commits_, 3);  // the held one and the two small ones, each alone
  std::vector<std::int32_t> stored;
  for (const StoredPage& page : OpenQueue()->List()) stored.push_back(page.address);
  EXPECT_EQ(stored, (std::vector<std::int32_t>{8, 1000, 10, 13}));
}

TEST_F(QueueWriterTest, AKeyedRequestIsStoredOnceAlsoWithinOneGroup) {
  auto writer = StartWriter(OpenQueue());
  HoldWriter(*writer);
  std::vector<Answer> answers(4);
  SubmitKeyed(*writer, {Page(10, "a", PageSource::kHttp), Page(11, "a", PageSource::kHttp)},
              "idempotency:a", answers[0]);
  writer->Submit({Page(12, "plain")}, [&answers](const auto& ids, const std::string& why) {
    answers[1] = {ids, why};
  });
  SubmitKeyed(*writer, {Page(13, "a again", PageSource::kHttp)}, "idempotency:a", answers[2]);
  SubmitKeyed(*writer, {Page(14, "b", PageSource::kHttp)}, "idempotency:b", answers[3]);
  release_.set_value();
  writer.reset();

  EXPECT_EQ(commits_, 2);  // the held one, then the four together
  for (const Answer& answer : answers) ASSERT_TRUE(answer.ids) << answer.reason;
  EXPECT_FALSE(answers[0].duplicate);
  EXPECT_EQ(answers[0].ids->size(), 2u);
  EXPECT_TRUE(answers[2].duplicate);
  EXPECT_EQ(answers[2].ids, answers[0].ids);
  EXPECT_FALSE(answers[3].duplicate);
  EXPECT_EQ(OpenQueue()->List().size(), 5u);  // hold, a (2), plain, b
}

TEST_F(QueueWriterTest, ARetryAfterARestartBetweenCommitAndAnswerIsADuplicate) {
  std::vector<std::int64_t> stored;
  {
    auto writer = StartWriter(OpenQueue());
    std::promise<std::vector<std::int64_t>> committed;
    writer->SubmitOnce({Page(10, "firing", PageSource::kAlertmanager)}, {"alertmanager:g", kDay},
                       [&committed](const auto& ids, bool, const std::string&) {
                         committed.set_value(ids.value_or(std::vector<std::int64_t>{}));
                       });
    stored = committed.get_future().get();  // on disk; the answer never reaches the client
  }
  ASSERT_EQ(stored.size(), 1u);
  auto writer = StartWriter(OpenQueue());
  Answer retry;
  SubmitKeyed(*writer, {Page(10, "firing", PageSource::kAlertmanager)}, "alertmanager:g", retry);
  writer.reset();
  ASSERT_TRUE(retry.ids) << retry.reason;
  EXPECT_TRUE(retry.duplicate);
  EXPECT_EQ(*retry.ids, stored);
  EXPECT_EQ(OpenQueue()->List().size(), 1u);
}

// A reset cancels what was submitted before it, also in the same batch, and nothing submitted
// after it: the requests on either side of it are committed apart.
TEST_F(QueueWriterTest, ACancelTakesTheCallsPagesSubmittedBeforeItAndNoneAfter) {
  NewPage call = Page(10, "fire", PageSource::kEspa);
  call.input = "fire-panel";
  call.reference = "550";
  auto writer = StartWriter(OpenQueue());
  HoldWriter(*writer);
  std::vector<Answer> answers(5);
  const auto keep = [&answers](std::size_t i) {
    return [&answers, i](const auto& ids, const std::string& why) { answers[i] = {ids, why}; };
  };
  writer->Submit({call, call}, keep(0));
  writer->Submit({Page(11, "other")}, keep(1));
  writer->Cancel("fire-panel", "550", keep(2));
  writer->Submit({call}, keep(3));
  writer->Cancel("fire-panel", "551", keep(4));
  release_.set_value();
  writer.reset();

  for (const Answer& answer : answers) ASSERT_TRUE(answer.ids) << answer.reason;
  EXPECT_EQ(answers[2].ids, answers[0].ids);
  EXPECT_EQ(answers[4].ids, std::vector<std::int64_t>{});
  EXPECT_EQ(commits_, 3);  // the held one, the two before the cancel, the one after it
  auto queue = OpenQueue();
  for (const std::int64_t id : *answers[0].ids) {
    EXPECT_EQ(queue->Find(id)->state, PageState::kCancelled) << id;
  }
  EXPECT_EQ(queue->Find(answers[1].ids->at(0))->state, PageState::kQueued);
  EXPECT_EQ(queue->Find(answers[3].ids->at(0))->state, PageState::kQueued);
}

TEST_F(QueueWriterTest, AKeyedRequestTheFileCannotTakeStoresNeitherPagesNorKey) {
  auto queue = OpenQueue();
  ASSERT_TRUE(queue->Add({Page(8, "first")}, 0, 1));
  ASSERT_TRUE(queue->CapPages(1));
  auto writer = StartWriter(std::move(queue));
  HoldWriter(*writer);
  std::vector<Answer> answers(3);
  SubmitKeyed(*writer, {Page(10, "small", PageSource::kHttp)}, "idempotency:small", answers[0]);
  SubmitKeyed(*writer, {Page(11, std::string(200'000, 'x'), PageSource::kHttp)}, "idempotency:big",
              answers[1]);
  SubmitKeyed(*writer, {Page(12, "small", PageSource::kHttp)}, "idempotency:small", answers[2]);
  release_.set_value();
  writer.reset();

  ASSERT_TRUE(answers[0].ids) << answers[0].reason;
  EXPECT_FALSE(answers[1].ids);
  EXPECT_FALSE(answers[1].duplicate);
  ASSERT_TRUE(answers[2].ids) << answers[2].reason;
  EXPECT_TRUE(answers[2].duplicate) << "one by one, the repeat still finds the first";
  EXPECT_EQ(answers[2].ids, answers[0].ids);

  writer = StartWriter(OpenQueue());  // a new connection: no cap
  Answer retry;
  SubmitKeyed(*writer, {Page(11, "big", PageSource::kHttp)}, "idempotency:big", retry);
  writer.reset();
  ASSERT_TRUE(retry.ids) << retry.reason;
  EXPECT_FALSE(retry.duplicate) << "the failed request left no key behind";
}

}  // namespace
}  // namespace kestrani
