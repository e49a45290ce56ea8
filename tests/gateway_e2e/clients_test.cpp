// Real SNPP clients nobody here wrote send pages through kestranid to the simulator: Perl's
// Net::SNPP (through snpp_send.pl) and HylaFAX's sendpage. The frames must arrive byte for byte
// as the pages ask, their texts turned from UTF-8 into Windows-1252.
//
// A client that is not installed skips its cases (scripts/install-deps gateway installs both),
// or fails them when KESTRANI_GATEWAY_CLIENTS_REQUIRED is set, as scripts/test-gateway sets it.
#include <crypt.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>

#include "tests/e2e/piped_run.h"
#include "tests/gateway_e2e/gateway_fixture.h"

namespace gateway_e2e {
namespace {

const std::string kPerlScript = KESTRANI_SNPP_SCRIPT;
const std::string kSendpage = "/usr/bin/sendpage";

bool ClientsRequired() {
  return std::getenv("KESTRANI_GATEWAY_CLIENTS_REQUIRED") != nullptr;
}

struct ExpectedFrame {
  std::int32_t address;
  std::string cp1252Text;
};

struct PerlCase {
  std::string name;
  std::vector<std::string> args;  // of snpp_send.pl after the port
  std::vector<ExpectedFrame> frames;
  int heldSeconds = 0;  // the frames may not come earlier than this after the SEND
};

// "Grüße €5" in UTF-8, and as the transmitter must get it in Windows-1252.
const std::string kGreeting = "Gr\xC3\xBC\xC3\x9F" + std::string("e \xE2\x82\xAC") + "5";
const std::string kGreetingCp1252 = "\x47\x72\xFC\xDF\x65\x20\x80\x35";

const PerlCase kPerlCases[] = {
    {"SeveralPagersOneMessage",
     {"--pager", "1234567", "--pager", "8", "--pager", "2097151", "--message", kGreeting},
     {{1234567, kGreetingCp1252}, {8, kGreetingCp1252}, {2097151, kGreetingCp1252}}},
    {"CharactersWindows1252HasNoPlaceFor",
     {"--pager", "1234567", "--message", "\xCE\xA9 \xE2\x89\x88 ok \xE2\x80\x9Equoted\xE2\x80\x9C"},
     {{1234567, "? ? ok \x84quoted\x93"}}},
    {"DataWithALeadingDotLine",
     {"--pager", "1234567", "--data", "first line", ".leading dot", "last"},
     {{1234567, "first line .leading dot last"}}},
    {"HoldInThePast",
     {"--pager", "1234567", "--message", "held until an hour ago", "--hold", "-3600"},
     {{1234567, "held until an hour ago"}}},
    {"HoldAFewSecondsAhead",
     {"--pager", "1234567", "--message", "held for four seconds", "--hold", "4"},
     {{1234567, "held for four seconds"}},
     3},
};

void PrintTo(const PerlCase& page, std::ostream* out) {
  *out << page.name;
}

std::string Concatenated(const std::vector<ExpectedFrame>& frames) {
  std::string bytes;
  for (const ExpectedFrame& frame : frames) bytes += PageFrame(frame.address, frame.cp1252Text);
  return bytes;
}

class PerlClient : public GatewayTest, public testing::WithParamInterface<PerlCase> {};

TEST_P(PerlClient, FramesArriveByteExact) {
  if (access("/usr/share/perl5/Net/SNPP.pm", R_OK) != 0) {
    if (ClientsRequired()) FAIL() << "Perl's Net::SNPP is not installed";
    GTEST_SKIP() << "Perl's Net::SNPP is not installed (scripts/install-deps gateway)";
  }
  const PerlCase& page = GetParam();
  for (const ExpectedFrame& frame : page.frames) KeepSecret(frame.cp1252Text);
  std::vector<std::string> args = {kPerlScript, std::to_string(port())};
  args.insert(args.end(), page.args.begin(), page.args.end());
  const auto sent = std::chrono::steady_clock::now();
  const e2e::PipedResult run = e2e::RunPiped("/usr/bin/perl", args);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(run.output.rfind("250 ", 0), 0U) << run.output;

  ASSERT_TRUE(WaitForFrames(page.frames.size()));
  const auto arrived = std::chrono::steady_clock::now();
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(Concatenated(page.frames)));
  EXPECT_GE(arrived - sent, std::chrono::seconds(page.heldSeconds));

  // The SEND's answer names one page id for each pager, and the queue knows them all.
  const std::vector<std::int64_t> ids = PageIds(run.output);
  ASSERT_EQ(ids.size(), page.frames.size()) << run.output;
  ASSERT_TRUE(WaitUntilAllConfirmed(ids.size()));
  const std::vector<QueueRow> rows = QueueListing();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const QueueRow& r) { return r.id == ids[i]; });
    ASSERT_NE(row, rows.end()) << "page " << ids[i] << " is not in the queue";
    EXPECT_EQ(row->address, page.frames[i].address);
  }
}

INSTANTIATE_TEST_SUITE_P(NetSnpp, PerlClient, testing::ValuesIn(kPerlCases),
                         [](const auto& info) { return info.param.name; });

// sendpage logs in as the user it runs as (LOGI <name>), and after a 550 again with the password,
// which it reads with getpass(3): without a controlling terminal (setsid) that reads standard
// input, so the password goes there.
struct SendpageCase {
  std::string name;
  bool rightPassword;
};

void PrintTo(const SendpageCase& run, std::ostream* out) {
  *out << run.name;
}

class Sendpage : public GatewayTest, public testing::WithParamInterface<SendpageCase> {};

std::string RandomPassword() {
  std::random_device random;
  std::string password;
  for (int i = 0; i < 16; ++i) password += static_cast<char>('a' + random() % 26);
  return password;
}

std::string UserName() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_name : "";
}

TEST_P(Sendpage, LogsInAndFramesArriveByteExact) {
  if (access(kSendpage.c_str(), X_OK) != 0) {
    if (ClientsRequired()) FAIL() << "HylaFAX's sendpage is not installed";
    GTEST_SKIP() << "HylaFAX's sendpage is not installed (scripts/install-deps gateway)";
  }
  const std::string user = UserName();
  ASSERT_FALSE(user.empty());
  const std::string password = RandomPassword();
  crypt_data work{};
  const char* hash = crypt_r(password.c_str(), "$6$gatewaytest$", &work);
  ASSERT_NE(hash, nullptr);
  RestartWithConfig("[users." + user + "]\npassword_hash = \"" + hash + "\"\n");
  KeepSecret(password);

  const std::string text = kGreeting + " vom Server";
  const std::string cp1252 = kGreetingCp1252 + " vom Server";
  KeepSecret(cp1252);
  e2e::PipedOptions options;
  options.env = {{"HOME", dir_.path()}};
  options.input = (GetParam().rightPassword ? password : password + "x") + "\n";
  options.timeout = e2e::Duration{30000};
  const e2e::PipedResult run =
      e2e::RunPiped("/usr/bin/setsid",
                    {"-w", kSendpage, "-h", "127.0.0.1:" + std::to_string(port()), "-p", "1234567",
                     "-p", "654321", text},
                    options);
  if (!GetParam().rightPassword) {
    EXPECT_NE(run.status, 0) << run.output << run.errors;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Received(), "") << "a page went out without a login";
    return;
  }
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  ASSERT_TRUE(WaitForFrames(2));
  EXPECT_EQ(e2e::Hex(Received()), e2e::Hex(PageFrame(1234567, cp1252) + PageFrame(654321, cp1252)));
}

INSTANTIATE_TEST_SUITE_P(HylafaxSendpage, Sendpage,
                         testing::Values(SendpageCase{"RightPassword", true},
                                         SendpageCase{"WrongPassword", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace gateway_e2e
