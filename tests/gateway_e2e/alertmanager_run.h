// Debian's prometheus-alertmanager for the gateway's end-to-end tests, and curl to talk to it.
//
// AlertmanagerRun starts it on 127.0.0.1 on a free port, without a cluster, its data and log in
// the folder given, with one route that sends every alert, grouped by alertname, to the receiver
// `oncall`: a webhook to the URL given, or a mail (email_configs) to the address given through
// 127.0.0.1:PORT without TLS, its text part the alerts' summary (its HTML part Alertmanager's
// own). group_wait is 1 s, group_interval 2 s, repeat_interval as given. started() once it
// answers /-/ready. FireAlert runs amtool's `alert add` (with more labels when given). Counter
// sums a family of its own /metrics over the receiver's series (webhook or email; -1 when it
// cannot be read), so that a test can wait for what it sent:
// alertmanager_notification_requests_total and alertmanager_notification_requests_failed_total
// count each request and each that failed.
//
// Curl runs curl with the arguments; the output is the body, then a line with the status code.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/process.h"

namespace gateway_e2e {

inline const std::string kAlertmanagerProgram = "/usr/bin/prometheus-alertmanager";
inline const std::string kAmtoolProgram = "/usr/bin/amtool";
inline const std::string kCurlProgram = "/usr/bin/curl";

struct CurlResult {
  int exitStatus = -1;
  int httpStatus = 0;
  std::string body;
  std::string errors;
};

CurlResult Curl(const std::vector<std::string>& args);

// Where the receiver oncall mails to.
struct AlertmanagerEmail {
  int smtpPort = 0;
  std::string to;
};

class AlertmanagerRun {
 public:
  AlertmanagerRun(const std::string& folder, const std::string& webhookUrl,
                  const std::string& repeatInterval);
  AlertmanagerRun(const std::string& folder, const AlertmanagerEmail& email,
                  const std::string& repeatInterval);

  testing::AssertionResult started() const;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // labels: more labels of the alert, each "name=value".
  testing::AssertionResult FireAlert(const std::string& alertname, const std::string& summary,
                                     const std::vector<std::string>& labels = {}) const;
  double Counter(const std::string& family) const;
  std::string log() const { return e2e::ReadFileBytes(logPath_); }

 private:
  // The config's receivers section and the integration its metrics name.
  AlertmanagerRun(const std::string& folder, const std::string& receivers, std::string integration,
                  const std::string& repeatInterval);

  std::string folder_;
  std::string integration_;
  std::string logPath_;
  std::string startError_;
  int port_ = 0;
  e2e::ChildProcess child_;
};

// A TCP port on 127.0.0.1 that was free a moment ago (for a program that cannot take port 0).
int FreeLoopbackPort();

}  // namespace gateway_e2e
