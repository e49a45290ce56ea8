// SMTP for the gateway's end-to-end tests: the raw connection is SNPP's (snpp_socket.h), whose
// replies are read the same way ("250-" lines taken with the last).
//
// SendMail is a well-behaved client's mail (EHLO, MAIL, RCPT, DATA, the message, QUIT) on a
// connection of its own, from `from` ("": the kernel's choice of address); success when every
// reply had its code.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/gateway_e2e/snpp_socket.h"

namespace gateway_e2e {

using SmtpSocket = SnppSocket;
using SmtpReply = SnppReply;

// `message` is the mail as it goes after DATA, with CR LF line ends, without the final ".".
testing::AssertionResult SendMail(int port, const std::string& recipient,
                                  const std::string& message, const std::string& from = "");

}  // namespace gateway_e2e
