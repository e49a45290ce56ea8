/*
 * Builds the SMTP front end from one ConnectionListener and the shared Parts that every
 * SmtpConnection is made with; Listen, Stop and Ports pass straight to the listener.
 */
#include "gateway/smtp/smtp_server.h"

#include <unistd.h>

#include <utility>

#include "gateway/common/printable_text.h"
#include "gateway/recipients/roster.h"

namespace kestrani {

namespace {

constexpr char kRefusal[] = "421 4.7.0 Too many connections, try again later\r\n";

// The machine's name for the greeting, as printable ASCII; "localhost" when it has none.
std::string HostName() {
  // The zeroed buffer and the byte held back keep the name NUL-terminated even when gethostname
  // truncates it.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string host = PrintableAscii(name);
  for (char& c : host) {
    // Blanks become "-" so the host stays one word in the greeting and the replies.
    if (c == ' ') c = '-';
  }
  return host;
}

}  // namespace

SmtpServer::SmtpServer(boost::asio::io_context& loop, Intake& intake, const LiveConfig& config,
                       Metrics& metrics, SmtpLimits limits, Log& log)
    : limits_(limits),
      host_(HostName()),
      knowsRecipient_(
          [&config](std::string_view name) { return IsKnownRecipient(*config.Current(), name); }),
      parts_{intake, config, metrics, limits_, host_, knowsRecipient_, log},
      listener_(loop, limits.mostConnections,
                {"SMTP", kRefusal,
                 [&metrics] { metrics.Smtp().Counted(SmtpMetrics::Refusal::kConnections); }},
                log) {}

bool SmtpServer::Listen(const ListenAddress& address, std::string& reason) {
  return listener_.Listen(address, "", MakerOf<SmtpConnection>(parts_), reason);
}

void SmtpServer::Stop() {
  listener_.Stop();
}

std::vector<std::uint16_t> SmtpServer::Ports() const {
  return listener_.Ports();
}

}  // namespace kestrani
