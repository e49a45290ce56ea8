/*
 * Runs real mail programs as child processes for the end-to-end tests: swaks and a Python smtplib
 * script aimed at a port, and a private Postfix and a monit, each living in a folder of its own.
 * Every program goes through e2e::RunPiped, or SpawnLogged for monit, so each outcome arrives as
 * an exit status with captured output. PostfixInstance's constructor writes the configuration and
 * then runs postfix start, keeping in startError_ the reason either step failed. started() turns
 * that into an assertion, and the destructor stops Postfix only after a successful start. MonitRun
 * writes its control file, spawns monit in the foreground and waits for its start line in the
 * output file.
 */
#include "tests/gateway_e2e/mail_clients.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/gateway_e2e/gateway_fixture.h"

namespace gateway_e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kSmtplibScript = KESTRANI_SMTP_SEND_SCRIPT;
const std::string kPostconfProgram = "/usr/sbin/postconf";
const std::string kPostmapProgram = "/usr/sbin/postmap";
// The system's master.cf is read as the base and then stripped of its inet services.
const std::string kSystemMasterCf = "/etc/postfix/master.cf";

// A failure message carries the status, then standard output, then standard error.
testing::AssertionResult Succeeded(const std::string& what, const e2e::PipedResult& run) {
  if (run.status == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << what << " ended with status " << run.status << ": " << run.output << run.errors;
}

// Debian's master.cf without the services that listen on the network (the smtp line and any
// other inet one, with the lines that continue them), so that the instance takes mail only
// from its own sendmail.
std::string MasterCfWithoutInet(const std::string& text) {
  // Example: a line "smtp inet n - y - - smtpd" starts dropping, its indented "-o ..." lines go
  // with it, and the next unindented "pickup unix ..." line stops the dropping. Blank lines and
  // lines starting with '#' never start a drop, are kept, and also end a dropped block.
  std::istringstream lines(text);
  std::string kept;
  bool dropping = false;
  for (std::string line; std::getline(lines, line);) {
    const bool continues = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (!continues) {
      std::istringstream words(line);
      std::string service;
      std::string type;
      words >> service >> type;
      // The second word is the service type, and only inet entries are dropped.
      dropping = !service.empty() && service[0] != '#' && type == "inet";
    }
    if (!dropping) kept += line + "\n";
  }
  return kept;
}

// Every path lies inside the folder, so instances in different folders share no queue, data or
// log. Empty mydestination and empty alias and local recipient maps leave nothing delivered
// locally. The error default_transport bounces all mail that transport_maps does not route.
// Backoffs of 1 to 2 s and a 1 s queue_run_delay make deferred mail retry quickly.
std::string MainCf(const std::string& folder, const std::string& configDir) {
  return "compatibility_level = 3.6\n"
         "queue_directory = " +
         folder + "/spool\n" + "data_directory = " + folder + "/data\n" +
         "maillog_file = " + folder + "/maillog\n" + "maillog_file_prefixes = " + folder + "\n" +
         "transport_maps = hash:" + configDir +
         "/transport\n"
         "mail_owner = postfix\n"
         "setgid_group = postdrop\n"
         "myhostname = mailer.kestrani.test\n"
         "mydomain = kestrani.test\n"
         "myorigin = $myhostname\n"
         "mydestination =\n"
         "relayhost =\n"
         "inet_interfaces = loopback-only\n"
         "inet_protocols = ipv4\n"
         "mynetworks = 127.0.0.0/8\n"
         "alias_maps =\n"
         "alias_database =\n"
         "local_recipient_maps =\n"
         "default_transport = error:only pager.example is delivered from here\n"
         "smtp_tls_security_level = none\n"
         "minimal_backoff_time = 1s\n"
         "maximal_backoff_time = 2s\n"
         "queue_run_delay = 1s\n"
         "import_environment = MAIL_CONFIG MAIL_DEBUG MAIL_LOGTAG TZ LANG=C\n";
}

}  // namespace

e2e::PipedResult RunSwaks(int port, const std::vector<std::string>& args) {
  // swaks gets its own 30 s timeout, inside the run's 40 s limit, so swaks can end by its own
  // timeout before the run is cut off.
  std::vector<std::string> all = {"--server",           "127.0.0.1", "--port",
                                  std::to_string(port), "--timeout", "30"};
  all.insert(all.end(), args.begin(), args.end());
  e2e::PipedOptions options;
  options.timeout = e2e::Duration{40000};
  return e2e::RunPiped(kSwaksProgram, all, options);
}

e2e::PipedResult RunSmtplib(int port, const std::string& sender, const std::string& subject,
                            const std::string& body, const std::string& messageId,
                            const std::vector<std::string>& recipients) {
  // The script takes its arguments in this order: port, sender, subject, body, message id, then
  // each recipient.
  std::vector<std::string> args = {kSmtplibScript, std::to_string(port), sender, subject, body,
                                   messageId};
  args.insert(args.end(), recipients.begin(), recipients.end());
  e2e::PipedOptions options;
  options.timeout = e2e::Duration{40000};
  return e2e::RunPiped(kPythonProgram, args, options);
}

PostfixInstance::PostfixInstance(const std::string& folder, int relayPort)
    : folder_(folder), configDir_(folder + "/etc"), logPath_(folder + "/maillog") {
  // When writing the configuration fails, no start is tried and running_ stays false, so the
  // destructor runs no stop.
  startError_ = WriteConfig(relayPort);
  if (!startError_.empty()) return;
  const e2e::PipedResult start = Postfix("start");
  running_ = start.status == 0;
  // The failure text joins the output of postfix start with the instance's log.
  if (!running_) startError_ = "postfix start: " + start.output + start.errors + log();
}

PostfixInstance::~PostfixInstance() {
  if (running_) Postfix("stop");
}

std::string PostfixInstance::WriteConfig(int relayPort) const {
  // Postfix's daemons give up root: the way to their queue must be open to them for search.
  const std::string parent = folder_.substr(0, folder_.rfind('/'));
  if (!parent.empty() && chmod(parent.c_str(), 0711) != 0) return "chmod " + parent;
  // mkdir results are ignored, so existing directories are fine and other failures surface in
  // later steps.
  mkdir(folder_.c_str(), 0755);
  mkdir(configDir_.c_str(), 0755);
  mkdir((folder_ + "/spool").c_str(), 0755);
  mkdir((folder_ + "/data").c_str(), 0700);
  std::ofstream(configDir_ + "/main.cf") << MainCf(folder_, configDir_);
  std::ofstream(configDir_ + "/master.cf")
      << MasterCfWithoutInet(e2e::ReadFileBytes(kSystemMasterCf));
  std::ofstream(configDir_ + "/transport")
      << "pager.example smtp:[127.0.0.1]:" << relayPort << "\n";
  // The data directory is the daemons' own.
  const e2e::PipedResult owner =
      e2e::RunPiped("/bin/chown", {"postfix", folder_ + "/data"}, e2e::PipedOptions{});
  if (owner.status != 0) return "chown: " + owner.errors;
  // postconf -F sets the chroot column to n for every service that master.cf lists.
  const e2e::PipedResult chroot =
      e2e::RunPiped(kPostconfProgram, {"-c", configDir_, "-F", "*/*/chroot = n"});
  if (chroot.status != 0) return "postconf: " + chroot.errors;
  // postmap builds the hashed database that the hash:transport lookup reads. Without it, routing
  // to pager.example fails.
  const e2e::PipedResult map =
      e2e::RunPiped(kPostmapProgram, {"-c", configDir_, "hash:" + configDir_ + "/transport"});
  if (map.status != 0) return "postmap: " + map.errors;
  return "";
}

e2e::PipedResult PostfixInstance::Postfix(const std::string& command) const {
  e2e::PipedOptions options;
  options.timeout = e2e::Duration{30000};
  return e2e::RunPiped(kPostfixProgram, {"-c", configDir_, command}, options);
}

testing::AssertionResult PostfixInstance::started() const {
  if (startError_.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "Postfix did not start: " << startError_;
}

testing::AssertionResult PostfixInstance::Sendmail(
    const std::string& sender, const std::string& message,
    const std::vector<std::string>& recipients) const {
  // -i stops a lone dot from ending the message early. "--" keeps recipients that start with '-'
  // from being read as options.
  std::vector<std::string> args = {"-C", configDir_, "-i", "-f", sender, "--"};
  args.insert(args.end(), recipients.begin(), recipients.end());
  e2e::PipedOptions options;
  options.input = message;
  return Succeeded("sendmail", e2e::RunPiped(kSendmailProgram, args, options));
}

testing::AssertionResult PostfixInstance::Mail(const std::string& sender,
                                               const std::string& subject, const std::string& body,
                                               const std::string& recipient) const {
  e2e::PipedOptions options;
  // MAIL_CONFIG points the sendmail that mailx calls at this instance. HOME points into the
  // folder.
  options.env = {{"MAIL_CONFIG", configDir_}, {"HOME", folder_}};
  options.input = body;
  return Succeeded("mail", e2e::RunPiped(kMailxProgram,
                                         {"-s", subject, "-r", sender, "--", recipient}, options));
}

std::string PostfixInstance::Queue() const {
  const e2e::PipedResult queue = e2e::RunPiped(kPostqueueProgram, {"-c", configDir_, "-p"});
  return queue.output + queue.errors;
}

testing::AssertionResult PostfixInstance::WaitForLog(const std::string& text,
                                                     e2e::Duration timeout) const {
  const auto deadline = Clock::now() + timeout;
  // The log is read again on each 50 ms turn. The deadline is checked only after a miss, so text
  // already present passes even with a zero timeout.
  while (log().find(text) == std::string::npos) {
    if (Clock::now() > deadline) {
      return testing::AssertionFailure() << "Postfix did not log \"" << text << "\" within "
                                         << timeout.count() << " ms; its log:\n"
                                         << log();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return testing::AssertionSuccess();
}

MonitRun::MonitRun(const std::string& folder, int smtpPort, const std::string& alertAddress,
                   const std::string& mailFormat)
    : logPath_(folder + "/monit.log") {
  const std::string control = folder + "/monitrc";
  // "set daemon 1" makes monit check every second. Its id, state and pid files stay in the folder.
  std::ofstream(control) << "set daemon 1\n"
                         << "set logfile " << logPath_ << "\n"
                         << "set idfile " << folder << "/monit.id\n"
                         << "set statefile " << folder << "/monit.state\n"
                         << "set pidfile " << folder << "/monit.pid\n"
                         << "set mailserver 127.0.0.1 port " << smtpPort << "\n"
                         << "set mail-format {\n"
                         << mailFormat << "\n}\n"
                         << "set alert " << alertAddress << " but not on { instance }\n"
                         << "check file missing with path " << folder << "/missing\n"
                         << "  if does not exist then alert\n";
  // monit rejects a control file that others can read.
  chmod(control.c_str(), 0600);
  // -I keeps monit in the foreground, and its output goes to monit.out.
  child_ = SpawnLogged(kMonitProgram, {"-c", control, "-I"}, folder + "/monit.out");
  // If "Starting Monit" does not show up in monit.out within kDeadline, the error records
  // monit.out together with monit's log.
  if (!WaitForLine(folder + "/monit.out", "Starting Monit", child_, e2e::kDeadline)) {
    startError_ = "monit did not start: " + e2e::ReadFileBytes(folder + "/monit.out") + log();
  }
}

testing::AssertionResult MonitRun::started() const {
  if (startError_.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << startError_;
}

}  // namespace gateway_e2e
