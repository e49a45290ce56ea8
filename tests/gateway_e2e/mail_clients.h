// Real mail clients for the gateway's end-to-end tests, each sending to an SMTP port on
// 127.0.0.1: swaks, Python's smtplib, a private Postfix instance (its sendmail, and bsd-mailx's
// mail through it) and monit.
//
// RunSwaks runs swaks against the port with the arguments given (its transcript on standard
// output). RunSmtplib sends one mail with smtp_send.py: standard output names each refused
// recipient ("refused ADDRESS CODE") and ends with "sent" when the message was taken.
//
// PostfixInstance is a Postfix of its own in the folder given (made; its parent opened to others
// for search, 0711, as Postfix's daemons run as postfix): its config, queue and data directories
// there, no smtpd listening anywhere (master.cf without its inet services), no
// chroot, no local delivery; mail for pager.example goes to smtp:[127.0.0.1]:PORT by its transport
// map, any other mail bounces at once. It retries a deferred mail within two seconds. Started by
// the constructor, stopped by the destructor; its log is a file in the folder. Instances in
// different folders are apart in everything, so that tests may run at once.
//
// MonitRun is `monit -I` in the foreground with a control file of its own (mode 0600): it checks
// every second that a file in the folder exists (it does not) and mails that alert to the address
// given through 127.0.0.1:PORT, in the mail format given; monit's own start and stop are no
// alerts. Stopped by its destructor.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/piped_run.h"
#include "tests/e2e/process.h"

namespace gateway_e2e {

inline const std::string kSwaksProgram = "/usr/bin/swaks";
inline const std::string kPythonProgram = "/usr/bin/python3";
inline const std::string kPostfixProgram = "/usr/sbin/postfix";
inline const std::string kSendmailProgram = "/usr/sbin/sendmail";
inline const std::string kPostqueueProgram = "/usr/sbin/postqueue";
inline const std::string kMailxProgram = "/usr/bin/bsd-mailx";
inline const std::string kMonitProgram = "/usr/bin/monit";

e2e::PipedResult RunSwaks(int port, const std::vector<std::string>& args);

e2e::PipedResult RunSmtplib(int port, const std::string& sender, const std::string& subject,
                            const std::string& body, const std::string& messageId,
                            const std::vector<std::string>& recipients);

class PostfixInstance {
 public:
  PostfixInstance(const std::string& folder, int relayPort);
  ~PostfixInstance();
  PostfixInstance(const PostfixInstance&) = delete;
  PostfixInstance& operator=(const PostfixInstance&) = delete;

  testing::AssertionResult started() const;
  // The message (headers, a blank line, the body; LF line ends) given to sendmail for the
  // recipients, with the envelope sender given.
  testing::AssertionResult Sendmail(const std::string& sender, const std::string& message,
                                    const std::vector<std::string>& recipients) const;
  // bsd-mailx's mail sends the body with the subject, pointed at this instance by MAIL_CONFIG.
  testing::AssertionResult Mail(const std::string& sender, const std::string& subject,
                                const std::string& body, const std::string& recipient) const;
  // postqueue -p: the mails still queued, with the reason each was deferred.
  std::string Queue() const;
  // Waits until the log holds the text.
  testing::AssertionResult WaitForLog(const std::string& text, e2e::Duration timeout) const;
  std::string log() const { return e2e::ReadFileBytes(logPath_); }

 private:
  std::string WriteConfig(int relayPort) const;  // empty, or why it could not
  e2e::PipedResult Postfix(const std::string& command) const;

  std::string folder_;
  std::string configDir_;
  std::string logPath_;
  std::string startError_;
  bool running_ = false;
};

class MonitRun {
 public:
  MonitRun(const std::string& folder, int smtpPort, const std::string& alertAddress,
           const std::string& mailFormat);

  testing::AssertionResult started() const;
  std::string log() const { return e2e::ReadFileBytes(logPath_); }

 private:
  std::string logPath_;
  std::string startError_;
  e2e::ChildProcess child_;
};

}  // namespace gateway_e2e
