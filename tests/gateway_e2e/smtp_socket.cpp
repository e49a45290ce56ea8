#include "tests/gateway_e2e/smtp_socket.h"

#include <utility>

#include "tests/support/printable.h"

namespace gateway_e2e {

testing::AssertionResult SendMail(int port, const std::string& recipient,
                                  const std::string& message, const std::string& from) {
  SmtpSocket client(port, from);
  if (!client.Connected()) return testing::AssertionFailure() << "no connection";
  const SmtpReply greeting = client.ReadReply();
  if (greeting.code != 220) {
    return testing::AssertionFailure() << "greeting " << Printable(greeting.text);
  }
  const std::pair<std::string, int> steps[] = {
      {"EHLO client.example\r\n", 250},
      {"MAIL FROM:<monitor@client.example>\r\n", 250},
      {"RCPT TO:<" + recipient + ">\r\n", 250},
      {"DATA\r\n", 354},
      {message + ".\r\n", 250},
      {"QUIT\r\n", 221},
  };
  for (const auto& [send, code] : steps) {
    const bool sent = client.Send(send);
    const SmtpReply reply = client.ReadReply();
    if (!sent || reply.code != code) {
      return testing::AssertionFailure() << Printable(send.substr(0, 40)) << " got "
                                         << Printable(reply.text) << ", not " << code;
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace gateway_e2e
