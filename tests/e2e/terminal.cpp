/*
 * Runs a program on a pseudo-terminal and keeps a libvterm screen in step with what it prints. The
 * constructor opens the pty, optionally queues type-ahead, records the slave's settings, sets up
 * libvterm with the hooks in VTermHooks, and forks the program onto the slave. Output reaches the
 * screen only through drain(), which pump(), running() and the wait loops call; feed() also keeps
 * every raw byte in output_. libvterm's replies go back through the master, and its property, bell
 * and scroll-off callbacks fill propertyChanges_ and scrolledOff_. Waits return gtest assertion
 * results that carry a dump of the screen.
 */
#include "tests/e2e/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <sstream>

#include "base/cp1252.h"

using namespace kestrani;

namespace e2e {
namespace {

// How long one quiet stretch of the pty may last before the child's state is looked at again,
// where the system offers no process descriptor to wait on.
constexpr Duration kChildCheck{10};

// One row of cells as UTF-8, blank cells as spaces, trailing blanks trimmed.
template <typename CellAt>
std::string RowText(int cols, CellAt cellAt) {
  // cellAt abstracts where cells come from: a scrolled-off line handed over by libvterm, or a live
  // screen row.
  std::string text;
  for (int col = 0; col < cols;) {
    const VTermScreenCell cell = cellAt(col);
    // A cell with no characters counts as one blank.
    if (cell.chars[0] == 0) {
      text.push_back(' ');
    } else {
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) {
        AppendUtf8(text, static_cast<char32_t>(cell.chars[k]));
      }
    }
    // A double-width character fills two columns and its second column is skipped; a width of zero
    // still advances one column, so the loop always ends.
    col += cell.width > 0 ? cell.width : 1;
  }
  // For a row of only blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // row is erased and "" remains.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Waits until the slave's input queue holds `count` bytes (the line discipline takes written
// input over asynchronously).
bool WaitForQueuedInput(int slave, int count, Duration timeout) {
  // FIONREAD reports how many input bytes wait on the slave; between checks, a 1 ms poll on the
  // slave is the only pause.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int queued = 0;
    if (ioctl(slave, FIONREAD, &queued) == 0 && queued >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd watch{slave, POLLIN, 0};
    poll(&watch, 1, 1);
  }
}

}  // namespace

// Static callbacks for libvterm. Each one gets the Terminal back through the void* given when it
// was registered, and the friend declaration lets them fill its private lists and reach the
// master.
struct VTermHooks {
  static int pushLine(int cols, const VTermScreenCell* cells, void* self) {
    static_cast<Terminal*>(self)->scrolledOff_.push_back(
        RowText(cols, [cells](int col) { return cells[col]; }));
    // Returning 1 tells libvterm the line was taken.
    return 1;
  }
  static int setTermProp(VTermProp prop, VTermValue* value, void* self) {
    // The names are indexed by the VTermProp value, so index 1 names cursor visibility; any
    // property past the table is written as its number.
    static const char* const kNames[] = {"none",      "cursorvisible", "cursorblink",
                                         "altscreen", "title",         "iconname",
                                         "reverse",   "cursorshape",   "mouse"};
    const bool known = prop >= 0 && prop < static_cast<int>(std::size(kNames));
    std::string change = known ? kNames[prop] : "property " + std::to_string(prop);
    const VTermValueType type = vterm_get_prop_type(prop);
    if (type == VTERM_VALUETYPE_STRING) {
      change += "=" + std::string(value->string != nullptr ? value->string : "");
    } else if (type == VTERM_VALUETYPE_BOOL) {
      change += "=" + std::to_string(value->boolean);
    } else if (type == VTERM_VALUETYPE_INT) {
      change += "=" + std::to_string(value->number);
    }
    static_cast<Terminal*>(self)->propertyChanges_.push_back(change);
    return 1;
  }
  static int bell(void* self) {
    static_cast<Terminal*>(self)->propertyChanges_.emplace_back("bell");
    return 1;
  }
  // Whatever libvterm answers, such as a cursor position report, is written to the master, so the
  // program reads it as input. On a short write the rest is retried, and the answer is dropped on
  // any error or a zero write.
  static void answer(const char* bytes, std::size_t count, void* self) {
    const int master = static_cast<Terminal*>(self)->pty_.master.Get();
    while (count > 0) {
      const ssize_t written = write(master, bytes, count);
      if (written <= 0) return;
      bytes += written;
      count -= static_cast<std::size_t>(written);
    }
  }
};

namespace {
// Only the property, bell and scroll-off slots are filled. The null slots leave those events to
// libvterm alone.
const VTermScreenCallbacks kScreenCallbacks = {nullptr,
                                               nullptr,
                                               nullptr,
                                               &VTermHooks::setTermProp,
                                               &VTermHooks::bell,
                                               nullptr,
                                               &VTermHooks::pushLine,
                                               nullptr};
}  // namespace

std::ostream& operator<<(std::ostream& out, const CursorPosition& position) {
  return out << "(row " << position.row << ", col " << position.col << ")";
}

Terminal::Terminal(const std::string& program, const std::vector<std::string>& args,
                   TerminalOptions options)
    : cols_(options.cols) {
  // The window size goes to the pty when it opens, so the program sees the same rows and columns
  // as the libvterm screen.
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  pty_ = OpenPtyPair(&size);
  if (!pty_.Valid()) {
    startError_ = std::string("openpty: ") + strerror(errno);
    return;
  }
  const int master = pty_.master.Get();
  const int slave = pty_.slave.Get();
  // With the master non-blocking, drain() stops once nothing is left instead of blocking, and
  // type() sees EAGAIN when the input queue is full.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  if (!options.typeAhead.empty()) {
    termios quiet{};
    tcgetattr(slave, &quiet);
    // Echo is turned off so queued keys do not show up as output. Canonical mode is turned off so
    // they are readable without a line end.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    tcsetattr(slave, TCSANOW, &quiet);
    if (write(master, options.typeAhead.data(), options.typeAhead.size()) !=
            static_cast<ssize_t>(options.typeAhead.size()) ||
        !WaitForQueuedInput(slave, static_cast<int>(options.typeAhead.size()), kDeadline)) {
      startError_ = "type-ahead did not reach the terminal's input queue";
      return;
    }
  }
  // Taken after the type-ahead change, so settingsBefore() includes echo and canonical mode
  // switched off.
  tcgetattr(slave, &before_);

  vterm_ = vterm_new(options.rows, options.cols);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &VTermHooks::answer, this);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_reset(screen_, 1);
  propertyChanges_.clear();  // the reset's own settings

  const ChildImage image(program, args, options.env, options.lang);
  // The child closes its copy of the master; login_tty makes the slave its controlling terminal
  // and its stdin, stdout and stderr. Exit status 126 marks that failure.
  child_ = Spawn(image, [slave, master] {
    close(master);
    if (login_tty(slave) != 0) _exit(126);
  });
  if (child_.pid() < 0) startError_ = std::string("fork: ") + strerror(errno);
}

Terminal::~Terminal() {
  child_.stop();
  if (vterm_ != nullptr) vterm_free(vterm_);
}

testing::AssertionResult Terminal::started() const {
  if (startError_.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << startError_;
}

// Writes until every key is sent. When the queue is full, pump() waits up to 1 ms and reads output
// meanwhile, since a program blocked on writing its output might otherwise never read its input.
// Any other write error drops the rest of the keys.
void Terminal::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t written = write(pty_.master.Get(), keys.data(), keys.size());
    if (written > 0) {
      keys.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      pump(Duration{1});  // the program is not reading yet: keep its output flowing meanwhile
    } else {
      return;
    }
  }
}

// output_ keeps the raw bytes as well, for checks that the screen can't show.
void Terminal::feed(const char* bytes, std::size_t count) {
  output_.append(bytes, count);
  vterm_input_write(vterm_, bytes, count);
}

void Terminal::drain() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pty_.master.Get(), buffer, sizeof buffer);
    if (got <= 0) return;
    feed(buffer, static_cast<std::size_t>(got));
  }
}

// Waits for output or the child's end, then reads everything available. Without an exit descriptor
// the wait is capped at kChildCheck, so a 5000 ms timeout waits at most 10 ms before callers check
// running() again.
void Terminal::pump(Duration timeout) {
  if (!pty_.master.Valid()) return;
  pollfd watch[2] = {{pty_.master.Get(), POLLIN, 0}, {child_.exitDescriptor(), POLLIN, 0}};
  const int count = child_.exitDescriptor() >= 0 ? 2 : 1;
  const Duration wait = count == 2 ? timeout : std::min(timeout, kChildCheck);
  poll(watch, static_cast<nfds_t>(count), static_cast<int>(wait.count()));
  drain();
}

// When the child has ended, the last output is read before reporting false, so conditions checked
// afterwards see it.
bool Terminal::running() {
  if (!child_.ended()) return true;
  drain();  // a read that finds nothing first takes over what is still in flight to the master
  return false;
}

// Each round reads output, then tests the condition, then tests whether the program still runs,
// then tests the deadline, and only then blocks in pump().
testing::AssertionResult Terminal::waitFor(const std::function<bool()>& condition,
                                           std::string_view what, Duration timeout) {
  if (!startError_.empty()) return started();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain();
    if (condition()) return testing::AssertionSuccess();
    if (!running()) {
      // running() has just read the final output, so the condition is checked once more before
      // calling the end a failure.
      if (condition()) return testing::AssertionSuccess();
      return testing::AssertionFailure()
             << "the program ended with status " << exitStatus() << " before " << what << "\n"
             << dump();
    }
    const auto left =
        std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return testing::AssertionFailure()
             << "no " << what << " within " << timeout.count() << " ms\n"
             << dump();
    }
    pump(left);
  }
}

// Matches text within a single row, never across a row break.
testing::AssertionResult Terminal::waitForText(std::string_view text, Duration timeout) {
  return waitFor(
      [this, text] {
        const auto all = rows();
        return std::any_of(all.begin(), all.end(), [text](const std::string& row) {
          return row.find(text) != std::string::npos;
        });
      },
      "\"" + std::string(text) + "\" on the screen", timeout);
}

testing::AssertionResult Terminal::waitForRow(int index, std::string_view text, Duration timeout) {
  return waitFor([this, index, text] { return row(index) == text; },
                 "row " + std::to_string(index) + " reading \"" + std::string(text) + "\"",
                 timeout);
}

// Loops until running() turns false, which also reads the program's last output, or until the
// deadline.
testing::AssertionResult Terminal::waitForExit(Duration timeout) {
  if (!startError_.empty()) return started();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    const auto left =
        std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return testing::AssertionFailure()
             << "the program still runs after " << timeout.count() << " ms\n"
             << dump();
    }
    pump(left);
  }
  return testing::AssertionSuccess();
}

// Out of range or not yet built, the row comes back as blank cells or "", so a wrong index simply
// fails to match.
std::string Terminal::row(int index) const {
  if (screen_ == nullptr) return {};
  return RowText(cols_, [this, index](int col) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{index, col}, &cell);
    return cell;
  });
}

// The row count comes from libvterm itself. Before vterm_ exists it stays 0 and the list is empty.
std::vector<std::string> Terminal::rows() const {
  std::vector<std::string> all;
  int count = 0;
  int cols = 0;
  if (vterm_ != nullptr) vterm_get_size(vterm_, &count, &cols);
  all.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) all.push_back(row(index));
  return all;
}

std::vector<std::string> Terminal::usedRows() const {
  auto all = rows();
  while (!all.empty() && all.back().empty()) all.pop_back();
  return all;
}

// Zero-based, as libvterm reports it: (0, 0) is the top-left cell.
CursorPosition Terminal::cursor() const {
  if (vterm_ == nullptr) return {};
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return {position.row, position.col};
}

std::string Terminal::dump() const {
  std::ostringstream out;
  out << "screen, cursor at " << cursor() << ":\n";
  const auto all = rows();
  for (std::size_t index = 0; index < all.size(); ++index) {
    // Row numbers below 10 get a leading space so the bars line up for screens of up to 100 rows.
    out << (index < 10 ? " " : "") << index << " |" << all[index] << "\n";
  }
  return out.str();
}

// Read through the master descriptor, which the parent keeps open after the program ends.
termios Terminal::settingsNow() const {
  termios now{};
  tcgetattr(pty_.master.Get(), &now);
  return now;
}

// Collects every difference instead of stopping at the first one: flag words in hex, control
// characters as decimal numbers by their c_cc index.
testing::AssertionResult SameSettings(const termios& expected, const termios& actual) {
  std::ostringstream differences;
  const auto flag = [&](const char* name, tcflag_t want, tcflag_t got) {
    if (want != got) {
      differences << " " << name << " 0x" << std::hex << want << " became 0x" << got << std::dec
                  << ";";
    }
  };
  flag("c_iflag", expected.c_iflag, actual.c_iflag);
  flag("c_oflag", expected.c_oflag, actual.c_oflag);
  flag("c_cflag", expected.c_cflag, actual.c_cflag);
  flag("c_lflag", expected.c_lflag, actual.c_lflag);
  for (int k = 0; k < NCCS; ++k) {
    if (expected.c_cc[k] != actual.c_cc[k]) {
      differences << " c_cc[" << k << "] " << int{expected.c_cc[k]} << " became "
                  << int{actual.c_cc[k]} << ";";
    }
  }
  if (differences.str().empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "terminal settings changed:" << differences.str();
}

}  // namespace e2e
