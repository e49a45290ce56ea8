// The queue's reads off the loop: with every read of the queue slowed to a second (a slow disk, a
// huge queue), GET /v1/pages/{id} and /metrics wait for theirs, and meanwhile an SNPP greeting
// and a /healthz answer come at once. "At once" is held against the slow read itself (a tenth of
// it), which stays sound under load and under the sanitizers; the figures are printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "gateway/common/log.h"
#include "gateway/daemon/gateway.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"

namespace kestrani {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr milliseconds kSlowRead{1000};
constexpr milliseconds kAtOnce = kSlowRead / 10;

// A blocking TCP client on 127.0.0.1: what it sends, and the time until the bytes it waits for.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(ConnectToLoopback(port)) {}
  bool Connected() const { return fd_.Get() >= 0; }
  bool Send(const std::string& bytes) {
    return write(fd_.Get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Until what came holds `marker` (true) or the end, an error or 10 s came first.
  bool WaitFor(const std::string& marker) {
    const auto deadline = Clock::now() + milliseconds(10000);
    while (received_.find(marker) == std::string::npos) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      pollfd entry{fd_.Get(), POLLIN, 0};
      if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t got = read(fd_.Get(), buffer, sizeof buffer);
      if (got <= 0) return false;
      received_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  const std::string& Received() const { return received_; }

 private:
  UniqueFd fd_;
  std::string received_;
};

std::string Get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

class SlowReads : public testing::Test {
 protected:
  void SetUp() override {
    GatewaySettings settings;
    settings.config.queuePath = dir_.file("queue.db");
    settings.config.listen = {{"127.0.0.1", 0}};
    settings.config.local = "";  // no local socket: nothing outside the test's folder
    settings.config.http = {{"127.0.0.1", 0}};
    settings.transmitter = [] { return TransmitterStatus{true, 0}; };
    settings.beforeEachRead = [this] {
      ++readsBegun_;
      std::this_thread::sleep_for(kSlowRead);
      ++readsDone_;
    };
    gateway_ = std::make_unique<Gateway>(std::move(settings), log_);
    ASSERT_TRUE(gateway_->Start());
    snppPort_ = gateway_->SnppPorts().at(0);
    httpPort_ = gateway_->HttpPorts().at(0);
    thread_ = std::thread([this] { gateway_->Run(); });
  }
  void TearDown() override {
    if (gateway_) gateway_->Stop();
    if (thread_.joinable()) thread_.join();
  }
  // From the connect (SNPP) or the request's write (HTTP) to the arrival of the answer.
  microseconds Greeting() const {
    const auto start = Clock::now();
    Client client(snppPort_);
    EXPECT_TRUE(client.Connected() && client.WaitFor("\r\n")) << client.Received();
    EXPECT_EQ(client.Received().substr(0, 3), "220");
    return std::chrono::duration_cast<microseconds>(Clock::now() - start);
  }
  microseconds Health() const {
    Client client(httpPort_);
    const auto start = Clock::now();
    EXPECT_TRUE(client.Send(Get("/healthz")) && client.WaitFor("ok\n")) << client.Received();
    return std::chrono::duration_cast<microseconds>(Clock::now() - start);
  }

  TempDir dir_{"slow-reads"};
  UniqueFd null_{open("/dev/null", O_WRONLY | O_CLOEXEC)};
  Log log_{null_.Get()};
  std::atomic<int> readsBegun_{0};
  std::atomic<int> readsDone_{0};
  std::unique_ptr<Gateway> gateway_;
  std::uint16_t snppPort_ = 0;
  std::uint16_t httpPort_ = 0;
  std::thread thread_;
};

TEST_F(SlowReads, AGreetingAndHealthDoNotWaitForThem) {
  // Three reads asked for, a second each.
  std::vector<std::unique_ptr<Client>> readers;
  for (const char* target : {"/v1/pages/1", "/metrics", "/v1/pages/2"}) {
    readers.push_back(std::make_unique<Client>(httpPort_));
    ASSERT_TRUE(readers.back()->Send(Get(target)));
  }
  while (readsBegun_ == 0) std::this_thread::sleep_for(milliseconds(1));
  const microseconds greeting = Greeting();
  const microseconds health = Health();
  EXPECT_EQ(readsDone_, 0) << "measured after the first slow read had ended";
  EXPECT_LT(greeting.count(), microseconds(kAtOnce).count());
  EXPECT_LT(health.count(), microseconds(kAtOnce).count());
  std::printf("with reads of %lld ms under way: SNPP greeting in %lld us, /healthz in %lld us\n",
              static_cast<long long>(kSlowRead.count()), static_cast<long long>(greeting.count()),
              static_cast<long long>(health.count()));
  // The reads still get their answers.
  EXPECT_TRUE(readers[0]->WaitFor("no page with this id")) << readers[0]->Received();
  EXPECT_TRUE(readers[1]->WaitFor("kestranid_queue_depth 0")) << readers[1]->Received();
  EXPECT_TRUE(readers[2]->WaitFor("no page with this id")) << readers[2]->Received();
}

}  // namespace
}  // namespace kestrani
