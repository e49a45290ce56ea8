// The serial link on pseudo-terminals: the slave device stands for the port, the master for the
// transmitter's end of the line.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "link/serial.h"
#include "link/serial_params.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

using namespace kestrani;

using namespace std::string_literals;

namespace {

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

// A pseudo-terminal pair whose slave device is the port named kPort. Like the simulator, the
// fixture keeps a descriptor of the slave open, so the line never hangs up between opens.
class PortOnPty : public ::testing::Test {
 protected:
  static constexpr const char* kPort = "COM7";

  void SetUp() override {
    pty_ = OpenPtyPair();
    ASSERT_TRUE(pty_.Valid());
    device_ = pty_.device;
    ASSERT_EQ(fcntl(pty_.master.Get(), F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(fcntl(pty_.slave.Get(), F_SETFL, O_NONBLOCK), 0);
    NamePort(kPort);
  }

  void TearDown() override {
    if (handle_ != 0) SERCLOSE(handle_);
    unsetenv(variable_.c_str());
  }

  void NamePort(const std::string& port) {
    if (!variable_.empty()) unsetenv(variable_.c_str());
    variable_ = "KESTRANI_" + port;
    setenv(variable_.c_str(), device_.c_str(), 1);
  }

  void Open(const char* port = kPort) {
    handle_ = SEROPEN(port);
    ASSERT_NE(handle_, 0u);
  }

  termios PortSettings() const {
    termios t{};
    EXPECT_EQ(tcgetattr(pty_.slave.Get(), &t), 0);
    return t;
  }

  void SendFromTransmitter(const std::string& bytes) const {
    ASSERT_EQ(write(pty_.master.Get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  // Waits (up to two seconds) until at least count bytes wait in the port's receive queue.
  bool WaitUntilReceived(int count) const {
    for (int tries = 0; tries < 200; ++tries) {
      int waiting = 0;
      if (ioctl(pty_.slave.Get(), FIONREAD, &waiting) == 0 && waiting >= count) return true;
      usleep(10'000);
    }
    return false;
  }

  // What the transmitter has received, up to count bytes, waiting at most two seconds for them.
  std::string ReceivedByTransmitter(std::size_t count) const {
    std::string got;
    while (got.size() < count) {
      pollfd p{pty_.master.Get(), POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      char chunk[512];
      const ssize_t n = read(pty_.master.Get(), chunk, std::min(sizeof chunk, count - got.size()));
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }

  PtyPair pty_;
  std::string device_;
  std::string variable_;
  TPortHandle handle_ = 0;
};

void ExpectRaw9600EightNoneOne(const termios& t) {
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
  EXPECT_EQ(
      t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK | BRKINT),
      0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

class OpenEveryPort : public PortOnPty, public ::testing::WithParamInterface<const char*> {};

TEST_P(OpenEveryPort, SetsRaw9600EightNoneOneWithoutFlowControl) {
  NamePort(GetParam());
  Open(GetParam());
  ExpectRaw9600EightNoneOne(PortSettings());
  EXPECT_EQ(SerialWaitable(handle_) + 1, static_cast<std::intptr_t>(handle_));

  EXPECT_TRUE(SERAPPLYPARAMS(handle_, 9600, 8, PARITYNONE, 1, 0)) << "the same settings again";
  ExpectRaw9600EightNoneOne(PortSettings());
}

INSTANTIATE_TEST_SUITE_P(Ports, OpenEveryPort, ::testing::Values("COM1", "COM9", "COM10", "COM12"));

TEST_F(PortOnPty, EveryByteValuePassesBothWaysUnchanged) {
  Open();
  const std::string bytes = AllByteValues() + "\x11\x13\r\n\r\x00\xff"s;

  EXPECT_EQ(SERWRITE(handle_, bytes.data(), static_cast<std::int32_t>(bytes.size())),
            static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(ReceivedByTransmitter(bytes.size()), bytes);
  pollfd more{pty_.master.Get(), POLLIN, 0};
  EXPECT_EQ(poll(&more, 1, 100), 0) << "nothing added";

  SendFromTransmitter(bytes);
  ASSERT_TRUE(WaitUntilReceived(static_cast<int>(bytes.size())));
  std::string got(bytes.size() + 16, '\0');
  const std::int32_t n = SERREAD(handle_, got.data(), static_cast<std::int32_t>(got.size()));
  got.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(got, bytes);
}

TEST_F(PortOnPty, ReadOnAnEmptyQueueReturnsZeroAndLeavesTheAreaAlone) {
  Open();
  std::array<unsigned char, 32> area;
  area.fill(0xA5);
  EXPECT_EQ(SERREAD(handle_, area.data(), static_cast<std::int32_t>(area.size())), 0);
  for (unsigned char byte : area) ASSERT_EQ(byte, 0xA5);
}

TEST_F(PortOnPty, ReadTakesAtMostTheCountAndLeavesTheRestOfTheAreaAlone) {
  const struct {
    int waiting;
    std::vector<std::int32_t>
        reads;  // results of reads with a count of 10 until the queue is empty
  } cases[] = {{3, {3, 0}}, {10, {10, 0}}, {15, {10, 5, 0}}};
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.waiting << " bytes waiting");
    std::string sent;
    for (int i = 0; i < c.waiting; ++i) sent += static_cast<char>('a' + i);
    SendFromTransmitter(sent);
    ASSERT_TRUE(WaitUntilReceived(c.waiting));
    std::string got;
    for (const std::int32_t expected : c.reads) {
      std::array<char, 16> area;
      area.fill('#');
      ASSERT_EQ(SERREAD(handle_, area.data(), 10), expected);
      got.append(area.data(), static_cast<std::size_t>(expected));
      EXPECT_EQ(std::string(area.begin() + expected, area.end()), std::string(16 - expected, '#'));
    }
    EXPECT_EQ(got, sent);
  }
}

TEST_F(PortOnPty, BytesThatArrivedBeforeTheOpenAreNotRead) {
  Open();  // an earlier run, which leaves before the end of the answer
  SERCLOSE(handle_);
  SendFromTransmitter("old");
  ASSERT_TRUE(WaitUntilReceived(3));
  Open();
  SendFromTransmitter("new");
  ASSERT_TRUE(WaitUntilReceived(3));
  std::array<char, 10> area{};
  ASSERT_EQ(SERREAD(handle_, area.data(), 10), 3);
  EXPECT_EQ(std::string(area.data(), 3), "new");
}

TEST_F(PortOnPty, FlushingOutputKeepsTheReceivedBytes) {
  Open();
  SendFromTransmitter("OK?");
  ASSERT_TRUE(WaitUntilReceived(3));
  SERSYNC(handle_);
  SERFLUSHOUTPUT(handle_);
  std::array<char, 10> area{};
  ASSERT_EQ(SERREAD(handle_, area.data(), 10), 3);
  EXPECT_EQ(std::string(area.data(), 3), "OK?");
}

TEST_F(PortOnPty, SyncAndFlushRightAfterAWriteLoseNothingTheOtherSideHasNotReadYet) {
  Open();
  ASSERT_EQ(SERWRITE(handle_,
                     "\x19R1234567\x8a"
                     "x \x18",
                     13),
            13);
  SERSYNC(handle_);
  SERFLUSHOUTPUT(handle_);
  SERCLOSE(handle_);
  handle_ = 0;
  EXPECT_EQ(ReceivedByTransmitter(13),
            "\x19R1234567\x8a"
            "x \x18");
}

// Runs SEROPEN in a child process; true when it got the port.
bool OpensInAnotherProcess(const char* port) {
  const pid_t child = fork();
  if (child == 0) _exit(SEROPEN(port) != 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(PortOnPty, NobodyElseGetsThePortWhileItIsOpenAndEverybodyAfterItIsClosed) {
  Open();
  EXPECT_FALSE(OpensInAnotherProcess(kPort));
  EXPECT_EQ(SEROPEN(kPort), 0u) << "a second open in the same process fails too";

  SERCLOSE(handle_);
  handle_ = 0;
  int exclusive = -1;
  ASSERT_EQ(ioctl(pty_.slave.Get(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "the device is not left in exclusive mode";
  EXPECT_TRUE(OpensInAnotherProcess(kPort));
}

TEST_F(PortOnPty, AProgramThatDiesWithThePortOpenLeavesItFreeForEverybody) {
  const pid_t child = fork();
  if (child == 0) _exit(SEROPEN(kPort) != 0 ? 0 : 1);  // no SERCLOSE, as when killed
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  int exclusive = -1;
  ASSERT_EQ(ioctl(pty_.slave.Get(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "a pseudo-terminal outlives the program: no exclusive mode on it";
  EXPECT_TRUE(OpensInAnotherProcess(kPort));
}

TEST_F(PortOnPty, ParametersGiveTheMatchingSettings) {
  Open();
  // A pseudo-terminal keeps stop bits, flow control and speed as set, but always runs 8 bits
  // without a parity bit; the read-back notices that and the settings step reports failure.
  const struct {
    std::int32_t bitsPerSecond;
    TPARITYTYPE parity;
    std::int32_t stopBits;
    TSERIALFLAGS flags;
    bool taken;
    tcflag_t bits;  // of CSTOPB, PARODD and CRTSCTS
    speed_t speed;
  } cases[] = {
      {9600, PARITYNONE, 2, 0, true, CSTOPB, B9600},
      {9600, PARITYNONE, 1, RTSCTSFLOWCONTROL, true, CRTSCTS, B9600},
      {19200, PARITYNONE, 0, 0, true, 0, B19200},
      {9600, PARITYODD, 1, 0, false, PARODD, B9600},
      {9600, PARITYEVEN, 2, 0, false, CSTOPB, B9600},
      {9600, PARITYNONE, 1, 0, true, 0, B9600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitsPerSecond << " parity " << c.parity << " stop "
                                    << c.stopBits << " flags " << c.flags);
    EXPECT_EQ(SERAPPLYPARAMS(handle_, c.bitsPerSecond, 8, c.parity, c.stopBits, c.flags), c.taken);
    const termios t = PortSettings();
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD | CRTSCTS), c.bits);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_iflag & INPCK, 0u);
  }

  // SERSETPARAMS applies the same and reports nothing.
  SERSETPARAMS(handle_, 9600, 8, PARITYNONE, 2, RTSCTSFLOWCONTROL);
  EXPECT_EQ(PortSettings().c_cflag & (CSTOPB | CRTSCTS), tcflag_t{CSTOPB | CRTSCTS});
}

TEST_F(PortOnPty, AFailedStepLeavesTheOthersDone) {
  Open();
  EXPECT_FALSE(SERAPPLYPARAMS(handle_, 12345, 8, PARITYNONE, 1, 0));
  ExpectRaw9600EightNoneOne(PortSettings());  // nothing of a record that cannot be built
  EXPECT_FALSE(SERAPPLYPARAMS(handle_, 4800, 8, PARITYEVEN, 1, 0));
  const termios t = PortSettings();
  EXPECT_EQ(cfgetospeed(&t), B4800) << "what the device took stays";
}

class OpenRefused : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.made()); }
  void TearDown() override { unsetenv("KESTRANI_COM3"); }
  TempDir dir_{"link"};
};

TEST_F(OpenRefused, ANameWithNoTerminalBehindItOpensNothing) {
  const std::string file = dir_.file("port");
  const std::string content =
      "\x19R1234567\x8a"
      "old content\x18\n";
  std::ofstream(file, std::ios::binary) << content;

  const struct {
    const char* port;
    std::string device;  // value of KESTRANI_COM3
  } cases[] = {
      {"COM3", file},                  // a regular file
      {"COM3", dir_.file("missing")},  // no such device
      {"COM3", dir_.path()},           // a directory
      {"COM3", "/dev/null"},           // a device that is not a terminal
      {"COM3", ""},                    // an empty device name
      {"COM0", file},                  // not a port name
      {"LPT1", file},
      {"", file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.port << " on '" << c.device << "'");
    setenv("KESTRANI_COM3", c.device.c_str(), 1);
    const int before = OpenDescriptorCount();
    EXPECT_EQ(SEROPEN(c.port), 0u);
    EXPECT_EQ(OpenDescriptorCount(), before) << "nothing is left open";
  }
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, static_cast<off_t>(content.size()));
}

TEST(NoPort, EveryOperationAcceptsHandleZeroAndTouchesNothing) {
  const int before = OpenDescriptorCount();
  std::array<char, 8> area;
  area.fill('#');
  EXPECT_EQ(SERWRITE(0, "abc", 3), 0);
  EXPECT_EQ(SERREAD(0, area.data(), 8), 0);
  EXPECT_EQ(std::string(area.data(), 8), "########");
  EXPECT_FALSE(SERAPPLYPARAMS(0, 9600, 8, PARITYNONE, 1, 0));
  SERSETPARAMS(0, 9600, 8, PARITYNONE, 1, 0);
  SERSYNC(0);
  SERFLUSHOUTPUT(0);
  SERCLOSE(0);
  EXPECT_EQ(SerialWaitable(0), -1);
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_NE(fcntl(0, F_GETFD), -1) << "descriptor 0 is not handle 0's to close";
}

TEST_F(PortOnPty, WriteAndReadRefuseNegativeAndZeroCounts) {
  Open();
  EXPECT_EQ(SERWRITE(handle_, "abc", 0), 0);
  EXPECT_EQ(SERWRITE(handle_, "abc", -1), 0);
  SendFromTransmitter("x");
  ASSERT_TRUE(WaitUntilReceived(1));
  char byte = '#';
  EXPECT_EQ(SERREAD(handle_, &byte, 0), 0);
  EXPECT_EQ(SERREAD(handle_, &byte, -5), 0);
  EXPECT_EQ(byte, '#');
  EXPECT_EQ(SERREAD(handle_, &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
}

// --- Reasons -----------------------------------------------------------------------------------

TEST_F(PortOnPty, SettingsTheDeviceDidNotTakeSayWhatWasAskedAndWhatItReports) {
  Open();
  TakeSerialFailure();
  EXPECT_FALSE(SERAPPLYPARAMS(handle_, 9600, 8, PARITYODD, 1, 0));
  EXPECT_EQ(TakeSerialFailure(),
            "COM7: " + device_ +
                " did not take the line settings: asked 9600 8O1, no flow "
                "control, raw; the device reports 9600 8N1, no flow control, raw");
  EXPECT_EQ(TakeSerialFailure(), "") << "taking the reason clears it";
  EXPECT_TRUE(SERAPPLYPARAMS(handle_, 9600, 8, PARITYNONE, 1, 0));
  EXPECT_EQ(TakeSerialFailure(), "") << "a step that succeeds adds none";
}

TEST_F(PortOnPty, AHangUpIsSaidOnceAndTheStepsAfterItStayQuiet) {
  Open();
  std::array<char, 10> area{};
  EXPECT_EQ(SERREAD(handle_, area.data(), 10), 0);
  EXPECT_EQ(TakeSerialFailure(), "") << "nothing arrived is no failure";
  pty_.slave.Reset();
  pty_.master.Reset();  // the other end of the line is gone
  EXPECT_EQ(SERREAD(handle_, area.data(), 10), 0);
  EXPECT_EQ(TakeSerialFailure(), "COM7: " + device_ +
                                     " hung up during the wait for the answer (adapter pulled out, "
                                     "or the other end of the line closed)");
  EXPECT_EQ(SERREAD(handle_, area.data(), 10), 0);
  SERSYNC(handle_);
  SERFLUSHOUTPUT(handle_);
  EXPECT_EQ(TakeSerialFailure(), "");
}

TEST(NoPort, OpenFailuresKeepTheirReasonAndHandleZeroAddsNone) {
  setenv("KESTRANI_COM4", "/nonexistent/port", 1);
  EXPECT_EQ(SEROPEN("COM4"), 0u);
  unsetenv("KESTRANI_COM4");
  SERSETPARAMS(0, 9600, 8, PARITYNONE, 1, 0);
  EXPECT_EQ(SERWRITE(0, "abc", 3), 0);
  SERSYNC(0);
  SERFLUSHOUTPUT(0);
  SERCLOSE(0);
  EXPECT_EQ(TakeSerialFailure().rfind("COM4: no such device /nonexistent/port (No such file or "
                                      "directory); ",
                                      0),
            0u);
  EXPECT_EQ(SEROPEN("LPT1"), 0u);
  EXPECT_EQ(TakeSerialFailure(), "LPT1: no such port (ports are named COM1, COM2 and so on)");
}

}  // namespace
