// The real kestrani-sim binary, started as the end-to-end tests start it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/airtime.h"
#include "tests/sim/sim_line.h"
#include "tests/support/temp_dir.h"

using namespace kestrani;

using namespace std::chrono_literals;

namespace {

// A well-formed frame whose hex report, decoded address 1234567 and quoted message several tests
// below expect.
const std::string kFrame = "\x19R1234567\x8aNice try \x18";

// kestrani-sim running with the given options, its standard output and error in pipes.
class SimProcess {
 public:
  // Both pipes are close-on-exec, so the child keeps only the copies that dup2 places on
  // descriptors 1 and 2. The write ends are then closed here so that reads see end of stream once
  // the child is gone. A failed spawn leaves pid_ at -1, so ExitStatus returns -1 and the
  // destructor does nothing.
  explicit SimProcess(const std::vector<std::string>& options) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    out_.Reset(out[0]);
    err_.Reset(err[0]);
    std::vector<std::string> words{KESTRANI_SIM_BINARY};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // argv points into the strings held by words, so words must outlive the posix_spawn call.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  // Kills a simulator that is still running, so a failed test leaves no process behind; waitpid
  // then reaps it.
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The next line of standard output without its newline; empty after timeout.
  std::string ReadLine(std::chrono::milliseconds timeout = 2s) {
    std::size_t end;
    // Output is buffered across calls: bytes after the first newline stay in output_ for the next
    // call. A timeout and an empty line both come back as an empty string.
    while ((end = output_.find('\n')) == std::string::npos) {
      const std::string more = ReadSome(out_.Get(), timeout);
      if (more.empty()) return {};
      output_ += more;
    }
    std::string line = output_.substr(0, end);
    output_.erase(0, end + 1);
    return line;
  }

  // Reads standard output until the line is the one given; false when it does not come.
  bool ReadUntilLine(const std::string& wanted) {
    // Ends at the first empty string, so a timeout or a blank line stops the search. Lines passed
    // over are kept in seen_ for LinesSkipped.
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) {
      if (line == wanted) return true;
      seen_ += line + '\n';
    }
    return false;
  }
  const std::string& LinesSkipped() const { return seen_; }

  // Takes at most 4096 bytes of standard error, waiting up to one second for each read.
  std::string Errors() { return ReadBytes(err_.Get(), 4096, 1s); }

  // The exit status once the process has ended by itself within timeout; -1 otherwise.
  int ExitStatus(std::chrono::milliseconds timeout = 5s) {
    // Polls every 10 ms without blocking, so a simulator that never ends gives -1 after the
    // timeout instead of hanging the test. A death by signal is given as 128 plus the signal
    // number; for example SIGKILL gives 137.
    for (auto waited = 0ms; pid_ > 0 && waited < timeout; waited += 10ms) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10'000);
    }
    return -1;
  }

  // Status 0 here means the simulator shut itself down on SIGTERM; dying from the signal would
  // give 128 + 15 = 143.
  int Terminate() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    return ExitStatus();
  }

 private:
  pid_t pid_ = -1;
  UniqueFd out_;
  UniqueFd err_;
  std::string output_;
  std::string seen_;
};

// The device from the first two lines, which name it and the setting of port 6.
std::string DeviceFromFirstLines(SimProcess& sim) {
  // Both lines are read even when the first is wrong. The device is returned only when the second
  // line repeats it after KESTRANI_COM6=; otherwise the result is empty.
  const std::string first = sim.ReadLine();
  const std::string second = sim.ReadLine();
  const std::string prefix = "device: ";
  if (first.rfind(prefix, 0) != 0) return {};
  const std::string device = first.substr(prefix.size());
  return second == "KESTRANI_COM6=" + device ? device : std::string();
}

TEST(KestraniSim, AnswersAFrameWithOKAndPrintsItDecoded) {
  SimProcess sim({});
  const std::string device = DeviceFromFirstLines(sim);
  // The /dev/pts/ prefix shows that the device is a pseudo-terminal.
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;

  const UniqueFd port = OpenDevice(device);
  ASSERT_TRUE(WriteAll(port.Get(), kFrame));
  // The default answer to a well-formed frame is three bytes: 0x19 followed by OK.
  EXPECT_EQ(ReadBytes(port.Get(), 3, 2s), "\x19OK");

  // ReadUntilLine skips whatever the simulator prints before the report; after that, the report
  // lines must follow in exactly this order.
  EXPECT_TRUE(
      sim.ReadUntilLine("frame: 19 52 31 32 33 34 35 36 37 8a 4e 69 63 65 20 74 72 79 20 18"));
  EXPECT_EQ(sim.ReadLine(), "address: 1234567");
  EXPECT_EQ(sim.ReadLine(), "message: \"Nice try \"");
  EXPECT_EQ(sim.ReadLine(), "reply: 19 4f 4b");
  EXPECT_EQ(sim.Terminate(), 0);
}

class SimFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.made()); }
  std::string Path(const char* name) const { return dir_.file(name); }

  TempDir dir_{"sim"};
};

TEST_F(SimFiles, OncePlaysTheScriptChunkByChunkLogsTheFrameAndHangsUp) {
  // Two reply chunks with no delay and a 300 ms gap between them. The gap is what lets the first
  // chunk arrive in a read of its own below.
  SimProcess sim({"--once", "--reply", "41", "--reply", "194f4b", "--delay", "0", "--gap", "300",
                  "--log", Path("frame.log"), "--link", Path("com6")});
  const std::string device = DeviceFromFirstLines(sim);
  ASSERT_FALSE(device.empty());
  char target[256] = {};
  // readlink writes no terminator; the zeroed buffer and the size minus one leave room for it.
  ASSERT_GT(readlink(Path("com6").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), device);

  const UniqueFd port = OpenDevice(Path("com6"));
  ASSERT_TRUE(port.Valid());
  ASSERT_TRUE(WriteAll(port.Get(), kFrame));
  EXPECT_EQ(ReadSome(port.Get(), 2s), "A") << "the first chunk comes alone";
  EXPECT_EQ(ReadSome(port.Get(), 2s), "\x19OK");

  EXPECT_EQ(sim.ExitStatus(), 0) << "ends by itself after the first frame";
  pollfd p{port.Get(), POLLIN, 0};
  // Once the simulator has exited, its end of the line is closed, and poll on the port reports the
  // hangup.
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_TRUE(p.revents & POLLHUP) << "the line has hung up";

  std::ifstream log(Path("frame.log"), std::ios::binary);
  // The log must hold exactly the frame's bytes as received, nothing more.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), kFrame);
  struct stat info {};
  EXPECT_NE(lstat(Path("com6").c_str(), &info), 0) << "the link is gone";
}

TEST_F(SimFiles, AnExistingLinkIsPutBackAndAnythingElseIsLeftAlone) {
  // A link that exists before the run must point back to its old target after the simulator ends.
  ASSERT_EQ(symlink("/dev/ttyS5", Path("com6").c_str()), 0);
  {
    SimProcess sim({"--link", Path("com6")});
    ASSERT_FALSE(DeviceFromFirstLines(sim).empty());
    EXPECT_EQ(sim.Terminate(), 0);
  }
  char target[256] = {};
  ASSERT_GT(readlink(Path("com6").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), "/dev/ttyS5");

  // A --link path that is a directory is refused with status 1, and the directory must still exist
  // afterwards.
  SimProcess sim({"--link", dir_.path()});
  EXPECT_EQ(sim.ExitStatus(), 1);
  EXPECT_NE(sim.Errors().find("not a symbolic link"), std::string::npos);
  struct stat info {};
  EXPECT_EQ(stat(dir_.path().c_str(), &info), 0);
}

TEST(KestraniSim, PrintAirtimeShowsTheAirtimeOfEachFrameAndOpensNoLine) {
  // The frame, and the address and message length PageAirtime is to be asked for.
  struct Case {
    std::string hex;
    std::uint32_t address;
    std::size_t characters;
  };
  // Each case gives a frame in hex plus the address and message length to pass to PageAirtime. The
  // expected lines therefore follow PageAirtime itself rather than fixed figures; in the third
  // case, 160 hex digits make 80 characters.
  const std::vector<Case> cases = {
      {"1952313233343536378a4e696365207472792018", 1234567, 9},
      {"1952303030303030308a18", 0, 0},
      {"1952303030303031318a" + std::string(160, '4') + "18", 11, 80},
  };
  for (const unsigned bitRate : {512u, 1200u, 2400u}) {
    std::vector<std::string> options{"--airtime", std::to_string(bitRate)};
    // All frames go on one command line, so a single process prints one airtime line per frame, in
    // the order given.
    for (const Case& c : cases) options.insert(options.end(), {"--print-airtime", c.hex});
    SimProcess sim(options);
    for (const Case& c : cases) {
      const Airtime airtime = PageAirtime(c.address, c.characters, bitRate);
      EXPECT_EQ(sim.ReadLine(), "airtime: " + std::to_string(airtime.bits) + " bits, " +
                                    std::to_string(airtime.milliseconds) + " ms")
          << c.hex << " at " << bitRate;
    }
    // With only airtime options, the simulator prints no device lines and ends with status 0.
    EXPECT_EQ(sim.ReadLine(200ms), "") << "nothing more, no device";
    EXPECT_EQ(sim.ExitStatus(), 0);
  }
}

TEST(KestraniSim, BadOptionsGiveStatusTwoAndTheUsage) {
  // Refused cases: an unknown option, a bare word, --reply with no value, and --reply with a
  // single hex digit.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--bogus"}, {"--reply"}, {"--reply", "4"}, {"6"}}) {
    SimProcess sim(options);
    EXPECT_EQ(sim.ExitStatus(), 2) << options[0];
    EXPECT_NE(sim.Errors().find("usage: kestrani-sim"), std::string::npos);
    EXPECT_EQ(sim.ReadLine(200ms), "") << "no device was made";
  }
}

}  // namespace
