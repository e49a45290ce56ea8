#include "tests/gateway_e2e/alertmanager_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "base/unique_fd.h"
#include "tests/e2e/piped_run.h"
#include "tests/gateway_e2e/gateway_fixture.h"

namespace gateway_e2e {
namespace {

std::string ConfigText(const std::string& receivers, const std::string& repeatInterval) {
  return "route:\n"
         "  receiver: oncall\n"
         "  group_by: [alertname]\n"
         "  group_wait: 1s\n"
         "  group_interval: 2s\n"
         "  repeat_interval: " +
         repeatInterval +
         "\n"
         "receivers:\n"
         "  - name: oncall\n" +
         receivers;
}

std::string WebhookReceiver(const std::string& webhookUrl) {
  return "    webhook_configs:\n"
         "      - url: " +
         webhookUrl +
         "\n"
         "        send_resolved: false\n";
}

std::string EmailReceiver(const AlertmanagerEmail& email) {
  return "    email_configs:\n"
         "      - to: " +
         email.to +
         "\n"
         "        from: alertmanager@kestrani.test\n"
         "        smarthost: 127.0.0.1:" +
         std::to_string(email.smtpPort) +
         "\n"
         "        hello: alertmanager.kestrani.test\n"
         "        require_tls: false\n"
         "        send_resolved: false\n"
         "        text: '{{ .CommonAnnotations.summary }}'\n";
}

// The sum of the values of the family's series that name the integration.
double SumOfSeries(const std::string& exposition, const std::string& family,
                   const std::string& integration) {
  std::istringstream lines(exposition);
  double sum = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(family + "{", 0) != 0) continue;
    if (line.find("integration=\"" + integration + "\"") == std::string::npos) continue;
    const std::size_t blank = line.rfind(' ');
    sum = (sum < 0 ? 0 : sum) + std::stod(line.substr(blank + 1));
  }
  return sum;
}

}  // namespace

CurlResult Curl(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-sS", "--max-time", "20", "-w", "\n%{http_code}"};
  all.insert(all.end(), args.begin(), args.end());
  e2e::PipedOptions options;
  options.timeout = e2e::Duration{30000};
  const e2e::PipedResult run = e2e::RunPiped(kCurlProgram, all, options);
  CurlResult result;
  result.exitStatus = run.status;
  result.errors = run.errors;
  const std::size_t end = run.output.rfind('\n');
  if (end == std::string::npos) return result;
  result.body = run.output.substr(0, end);
  const std::string code = run.output.substr(end + 1);
  result.httpStatus = code.empty() ? 0 : std::stoi(code);
  return result;
}

int FreeLoopbackPort() {
  const kestrani::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!fd.Valid() || bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

AlertmanagerRun::AlertmanagerRun(const std::string& folder, const std::string& webhookUrl,
                                 const std::string& repeatInterval)
    : AlertmanagerRun(folder, WebhookReceiver(webhookUrl), "webhook", repeatInterval) {}

AlertmanagerRun::AlertmanagerRun(const std::string& folder, const AlertmanagerEmail& email,
                                 const std::string& repeatInterval)
    : AlertmanagerRun(folder, EmailReceiver(email), "email", repeatInterval) {}

AlertmanagerRun::AlertmanagerRun(const std::string& folder, const std::string& receivers,
                                 std::string integration, const std::string& repeatInterval)
    : folder_(folder),
      integration_(std::move(integration)),
      logPath_(folder + "/alertmanager.log"),
      port_(FreeLoopbackPort()) {
  std::ofstream(folder_ + "/alertmanager.yml") << ConfigText(receivers, repeatInterval);
  child_ = SpawnLogged(
      kAlertmanagerProgram,
      {"--config.file=" + folder_ + "/alertmanager.yml",
       "--storage.path=" + folder_ + "/alertmanager-data",
       "--web.listen-address=127.0.0.1:" + std::to_string(port_), "--cluster.listen-address="},
      logPath_);
  for (int i = 0; i < 200 && !child_.ended(); ++i) {
    if (Curl({"-f", url() + "/-/ready"}).exitStatus == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  startError_ = "Alertmanager did not get ready; its log: " + log();
}

testing::AssertionResult AlertmanagerRun::started() const {
  if (startError_.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << startError_;
}

testing::AssertionResult AlertmanagerRun::FireAlert(const std::string& alertname,
                                                    const std::string& summary,
                                                    const std::vector<std::string>& labels) const {
  e2e::PipedOptions options;
  options.env = {{"HOME", folder_}};
  std::vector<std::string> args = {"--alertmanager.url=" + url(), "alert", "add",
                                   "alertname=" + alertname};
  args.insert(args.end(), labels.begin(), labels.end());
  args.push_back("--annotation=summary=" + summary);
  const e2e::PipedResult run = e2e::RunPiped(kAmtoolProgram, args, options);
  if (run.status == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "amtool ended with " << run.status << ": " << run.output << run.errors;
}

double AlertmanagerRun::Counter(const std::string& family) const {
  const CurlResult metrics = Curl({url() + "/metrics"});
  if (metrics.httpStatus != 200) return -1;
  return SumOfSeries(metrics.body, family, integration_);
}

}  // namespace gateway_e2e
