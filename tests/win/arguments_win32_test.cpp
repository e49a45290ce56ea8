// The argument list on Windows: the command line the process was given, split by the program's
// rules, and argument 0 the path of the program file. Each case starts arguments_probe.exe (built
// beside this test) with its own command line.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ProbeResult {
  // -2 stays when the probe printed nothing, so the count check fails in that case.
  int count = -2;
  std::string programPath;
  std::vector<std::string> arguments;
};

std::string ProbePath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, length);
  // The probe is taken from the folder of this test's own executable.
  return self.substr(0, self.find_last_of('\\') + 1) + "arguments_probe.exe";
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Reads two hex digits at a time; a trailing odd digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The probe's lines end with CR LF (its standard output is in text mode).
ProbeResult Parse(std::string output) {
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  ProbeResult result;
  std::istringstream lines(output);
  std::string line;
  if (std::getline(lines, line)) result.count = std::stoi(line);
  if (std::getline(lines, line)) result.programPath = line;
  while (std::getline(lines, line)) {
    // Only bracketed lines count as arguments, so an empty argument appears as [] and is still
    // kept.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      result.arguments.push_back(FromHex(line.substr(1, line.size() - 2)));
    }
  }
  return result;
}

// Runs the probe with exactly this command line and returns what it printed.
ProbeResult RunProbe(const std::string& commandLine) {
  // The pipe is made inheritable so the probe can write into it, then the read end is made
  // non-inheritable so that only the parent holds it.
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &security, 0)) return {};
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  startup.hStdInput = nullptr;
  PROCESS_INFORMATION process{};
  const std::string application = ProbePath();
  std::string line = commandLine;  // CreateProcessA may write into it
  // The program file is named separately, so the command line reaches the probe exactly as given,
  // including its first word.
  const BOOL started = CreateProcessA(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // The parent closes its copy of the write end, so ReadFile reaches the end once the probe exits
  // and its copy closes.
  CloseHandle(write);
  std::string output;
  if (started) {
    char chunk[512];
    DWORD count = 0;
    while (ReadFile(read, chunk, sizeof chunk, &count, nullptr) && count > 0) {
      output.append(chunk, count);
    }
    // After its output has closed, the probe gets at most ten more seconds to end.
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(read);
  return Parse(output);
}

TEST(ArgumentList, CommandLineIsSplitByTheProgramsRules) {
  struct Case {
    std::string commandLine;
    std::vector<std::string> arguments;
  };
  // The first word is never an argument. Unquoted spaces, tabs and 0x01 separate arguments, and
  // quotes join text across spaces. An unclosed quote runs to the end of the line, and a backslash
  // before a quote is kept without escaping it. Bytes above 0x7F pass through unchanged, and a
  // quoted first word containing spaces is skipped whole.
  const Case cases[] = {
      {"probe 6 1234567 Nice try", {"6", "1234567", "Nice", "try"}},
      {"probe   a\t\tb \x01 c  ", {"a", "b", "c"}},
      {"probe ab\"de fg\"h", {"abde fgh"}},
      {"probe \"\" x", {"", "x"}},
      {R"(probe "a""b c")", {"ab c"}},
      {R"(probe a\"b c")", {"a\\b c"}},
      {"probe \"open quote runs on  ", {"open quote runs on  "}},
      {"probe \" 5\" 1234567", {" 5", "1234567"}},
      {"probe \xe9t\xe9 \x80\x81\xff", {"\xe9t\xe9", "\x80\x81\xff"}},
      {R"("C:\a dir\probe.exe" x)", {"x"}},
      {"probe", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    const ProbeResult result = RunProbe(c.commandLine);
    EXPECT_EQ(result.count, static_cast<int>(c.arguments.size()));
    EXPECT_EQ(result.arguments, c.arguments);
  }
}

TEST(ArgumentList, LongArgumentIsCutTo255Characters) {
  // 300 characters are cut to the first 255, and the argument after it is still read.
  const ProbeResult result = RunProbe("probe " + std::string(300, 'w') + " z");
  ASSERT_EQ(result.count, 2);
  EXPECT_EQ(result.arguments[0], std::string(255, 'w'));
  EXPECT_EQ(result.arguments[1], "z");
}

TEST(ArgumentList, ArgumentZeroIsThePathOfTheProgramFile) {
  const ProbeResult result = RunProbe("anything at all");
  // The first word of the command line plays no part in argument 0, which must equal the
  // executable path that ProbePath finds.
  EXPECT_EQ(result.programPath, ProbePath());
}

}  // namespace
