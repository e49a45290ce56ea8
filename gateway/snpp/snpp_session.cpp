#include "gateway/snpp/snpp_session.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "gateway/common/command_words.h"
#include "gateway/snpp/hold_time.h"
#include "gateway/snpp/two_way.h"

namespace kestrani {

namespace {

constexpr std::size_t kCommandLetters = 4;
constexpr char kPagerNeeded[] = "503 Error, Pager ID needed";
constexpr char kInvalidPager[] = "550 Invalid Pager ID";
constexpr char kTooManyPagers[] = "552 Maximum Entries Exceeded";
constexpr char kNotImplemented[] = "500 Command Not Implemented";
constexpr std::size_t kMostTagDigits = 18;  // a page id in an int64_t

SnppStep Reply(std::string_view line, bool close = false) {
  SnppStep step;
  step.reply.reserve(line.size() + 2);
  step.reply.append(line);
  step.reply.append("\r\n");
  step.close = close;
  return step;
}

// The first four letters of a word in capitals; empty when the word is shorter.
std::string CommandName(std::string_view word) {
  if (word.size() < kCommandLetters) return {};
  std::string name(word.substr(0, kCommandLetters));
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// A service level of LEVEl: 0..11 in one or two digits; nothing for anything else.
std::optional<std::size_t> ServiceLevel(std::string_view argument) {
  const std::string_view level = TrimBlanksRight(argument);
  const bool valid = IsAllDigits(level) && level.size() <= 2 &&
                     (level.size() == 1 || level[0] == '0' || level == "10" || level == "11");
  if (!valid) return std::nullopt;
  std::size_t number = 0;
  for (const char digit : level) number = number * 10 + static_cast<std::size_t>(digit - '0');
  return number;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool SamePager(const Recipient& a, const Recipient& b) {
  if (a.name.empty() != b.name.empty()) return false;
  return a.name.empty() ? a.address == b.address : SameName(a.name, b.name);
}

// The commands that only check their argument: ALERt, CALLerid and COVErage are accepted (one
// transmitter covers all), QUIT and HELP answer.
SnppStep OnAlert(std::string_view argument) {
  const std::string_view value = TrimBlanksRight(argument);
  const bool valid = value == "0" || value == "1";
  return Reply(valid ? "250 OK, Alert Override Accepted" : "550 Invalid Alert Parameter");
}

SnppStep OnAccepted(std::string_view argument) {
  if (TrimBlanksRight(argument).empty()) return Reply("550 Parameter missing");
  return Reply("250 OK, Accepted");
}

SnppStep OnQuit(std::string_view /*argument*/) {
  return Reply("221 OK, Goodbye", true);
}

SnppStep OnHelp(std::string_view /*argument*/) {
  SnppStep step;
  for (const char* line : {
           "214 PAGEr <pager id | name>   a pager or group to page (several allowed)",
           "214 MESSage <text>            the message, one line",
           "214 DATA                      the message, lines until a lone '.'",
           "214 SUBJect <text>            a subject before the message",
           "214 HOLDuntil <YYMMDDHHMMSS> [+/-GMT offset]   send it then",
           "214 LOGIn <user> [password]   log in",
           "214 LEVEl <0-11>              the service level: the page's class",
           "214 2WAY                      before PAGEr: the SEND answers a tag and pass code",
           "214 MSTAtus <tag> <pass code>   how far a tracked page got",
           "214 ALERt, COVErage, CALLerid   accepted",
           "214 SEND, RESEt, QUIT, HELP",
       }) {
    step.reply.append(line).append("\r\n");
  }
  step.reply.append("250 End of Help Information\r\n");
  return step;
}

struct StatelessCommand {
  const char* name;
  SnppStep (*handler)(std::string_view argument);
};

// The argument of MESSage or SUBJect without its trailing blanks into text, and taken's reply;
// missing's when nothing is left (text as it was).
SnppStep TakeText(std::string_view argument, std::string& text, const char* missing,
                  const char* taken) {
  const std::string_view trimmed = TrimBlanksRight(argument);
  if (trimmed.empty()) return Reply(missing);
  text = std::string(trimmed);
  return Reply(taken);
}

SnppStep OnNotImplemented(std::string_view /*argument*/) {
  return Reply(kNotImplemented);
}

// A tag in digits that fits a page id and a pass code, else the refusal of an unknown tag.
SnppStep OnMessageStatus(std::string_view argument) {
  std::string_view afterTag;
  const std::string_view tag = FirstCommandWord(argument, afterTag);
  const std::string_view codeAndRest = afterTag;
  std::string_view afterCode;
  const std::string_view passCode = FirstCommandWord(codeAndRest, afterCode);
  if (!IsAllDigits(tag) || tag.size() > kMostTagDigits || passCode.empty() || !afterCode.empty()) {
    return Reply(kUnknownMessageTag);
  }
  StatusLookup lookup;
  for (const char digit : tag) lookup.id = lookup.id * 10 + (digit - '0');
  lookup.passCode = std::string(passCode);
  SnppStep step;
  step.lookup = std::move(lookup);
  return step;
}

// The commands that need no page being built (MSTAtus reads the queue, through the connection);
// PING and the two-way ones after it need a transmitter that hears its pagers, and this one
// does not.
const StatelessCommand kStatelessCommands[] = {
    {"ALER", &OnAlert},          {"CALL", &OnAccepted},       {"COVE", &OnAccepted},
    {"QUIT", &OnQuit},           {"HELP", &OnHelp},           {"MSTA", &OnMessageStatus},
    {"PING", &OnNotImplemented}, {"EXPT", &OnNotImplemented}, {"NOQU", &OnNotImplemented},
    {"ACKR", &OnNotImplemented}, {"RTYP", &OnNotImplemented}, {"MCRE", &OnNotImplemented},
    {"KTAG", &OnNotImplemented},
};

}  // namespace

// The commands on the page being built and the login. With kStatelessCommands these are all the
// gateway knows; the rest are 500.
const SnppSession::Command SnppSession::kCommands[] = {
    {"PAGE", &SnppSession::OnPage},  {"MESS", &SnppSession::OnMessage},
    {"DATA", &SnppSession::OnData},  {"SUBJ", &SnppSession::OnSubject},
    {"HOLD", &SnppSession::OnHold},  {"LEVE", &SnppSession::OnLevel},
    {"LOGI", &SnppSession::OnLogin}, {"SEND", &SnppSession::OnSend},
    {"RESE", &SnppSession::OnReset}, {"2WAY", &SnppSession::OnTwoWay},
};

SnppSession::SnppSession(SnppPolicy policy, SnppClient client)
    : policy_(std::move(policy)), client_(client) {}

std::string SnppSession::Greeting() {
  return "220 kestranid SNPP gateway ready\r\n";
}

SnppStep SnppSession::OnLine(std::string_view line, UnixMs /*nowMs*/) {
  return inData_ ? OnDataLine(line) : OnCommand(line);
}

SnppStep SnppSession::OnCommand(std::string_view line) {
  std::string_view argument;
  const std::string name = CommandName(FirstCommandWord(line, argument));
  for (const Command& command : kCommands) {
    if (name == command.name) return (this->*command.handler)(argument);
  }
  for (const StatelessCommand& command : kStatelessCommands) {
    if (name == command.name) return command.handler(argument);
  }
  return Reply(kNotImplemented);
}

SnppStep SnppSession::OnDataLine(std::string_view line) {
  if (line == ".") {
    inData_ = false;
    if (dataText_.empty()) return Reply("550 Empty message");
    draft_.message = std::move(dataText_);
    dataText_.clear();
    return Reply("250 Message OK");
  }
  if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.remove_prefix(1);
  const std::size_t joined = dataText_.empty() ? line.size() : dataText_.size() + 1 + line.size();
  if (joined > policy_.mostDataBytes) {
    inData_ = false;
    dataText_.clear();
    return Reply("421 Message too long, Goodbye", true);
  }
  if (!dataText_.empty()) dataText_.push_back(' ');
  dataText_.append(line);
  return {};
}

// A pager address in digits, or a name the config knows.
SnppStep SnppSession::OnPage(std::string_view argument) {
  std::string_view password;  // a pager's own password (RFC 1861 level 2): not used here
  const std::string_view id = FirstCommandWord(argument, password);
  Recipient pager;
  if (IsAllDigits(id)) {
    const auto address = PagerAddressFromDigits(id);
    if (!address) return Reply(kInvalidPager);
    pager.address = *address;
  } else {
    if (id.empty() || !policy_.knowsRecipient || !policy_.knowsRecipient(id)) {
      return Reply(kInvalidPager);
    }
    pager.name = std::string(id);
  }
  auto& pagers = draft_.pagers;
  const bool named = std::any_of(pagers.begin(), pagers.end(), [&pager](const Recipient& other) {
    return SamePager(other, pager);
  });
  if (named) return Reply("250 Pager ID Accepted");  // named twice, paged once
  if (pagers.size() >= policy_.mostPagers) return Reply(kTooManyPagers);
  pagers.push_back(std::move(pager));
  return Reply("250 Pager ID Accepted");
}

SnppStep SnppSession::OnMessage(std::string_view argument) {
  if (draft_.message) return Reply("503 Message Already Entered");
  std::string text;
  SnppStep step = TakeText(argument, text, "550 Message text missing", "250 Message OK");
  if (!text.empty()) draft_.message = std::move(text);
  return step;
}

SnppStep SnppSession::OnData(std::string_view /*argument*/) {
  if (draft_.message) return Reply("503 Message Already Entered");
  inData_ = true;
  dataText_.clear();
  return Reply("354 Begin Input; End with <CRLF>'.'<CRLF>");
}

SnppStep SnppSession::OnSubject(std::string_view argument) {
  return TakeText(argument, draft_.subject, "550 Subject text missing", "250 Subject OK");
}

SnppStep SnppSession::OnHold(std::string_view argument) {
  const auto dueMs = ParseHoldTime(argument);
  if (!dueMs) return Reply("550 Invalid Delivery Date/Time");
  draft_.dueMs = *dueMs;
  return Reply("250 Delayed Messaging Selected");
}

SnppStep SnppSession::OnLevel(std::string_view argument) {
  const auto level = ServiceLevel(argument);
  if (!level) return Reply("550 Invalid Service Level");
  draft_.level = level;
  return Reply("250 OK, Service Level Accepted");
}

bool SnppSession::LoginRequired() const {
  return policy_.loginRequired ? policy_.loginRequired() : static_cast<bool>(policy_.checkLogin);
}

// The class of the SEND: its service level's, normal without one.
Priority SnppSession::ClassOfSend() const {
  if (!draft_.level || *draft_.level >= kDefaultSnppLevels.size()) return Priority::kNormal;
  if (policy_.levelClass) return policy_.levelClass(*draft_.level);
  return kDefaultSnppLevels[*draft_.level];
}

SnppStep SnppSession::OnLogin(std::string_view argument) {
  std::string_view password;
  const std::string_view user = FirstCommandWord(argument, password);
  if (user.empty()) return Reply("550 User name missing");
  if (!LoginRequired()) return Reply("250 Login Accepted");
  loggedIn_ = policy_.checkLogin && policy_.checkLogin(user, password);
  return Reply(loggedIn_ ? "250 Login Accepted" : "550 Login Failed");
}

SnppStep SnppSession::OnSend(std::string_view /*argument*/) {
  if (draft_.pagers.empty()) return Reply(kPagerNeeded);
  if (!draft_.message) return Reply("503 Error, Message needed");
  const bool trusted = client_ == SnppClient::kLocal;
  if (LoginRequired() && !loggedIn_ && !trusted) return Reply("550 Login Required");
  PageRequest request;
  request.recipients = draft_.pagers;
  request.priority = ClassOfSend();
  request.text.bytes =
      draft_.subject.empty() ? *draft_.message : draft_.subject + " " + *draft_.message;
  request.dueMs = draft_.dueMs;
  request.source = PageSource::kSnpp;
  if (draft_.twoWay) {
    sentPassCode_ = policy_.newPassCode ? policy_.newPassCode() : NewPassCode();
    if (sentPassCode_.empty()) return Reply("554 Error, no pass code to be had; try again");
    request.passCode = sentPassCode_;
  }
  SnppStep step;
  step.submit = std::move(request);
  return step;
}

std::string SnppSession::OnRefused(IntakeRefusal refusal) {
  switch (refusal) {
    case IntakeRefusal::kNoRecipient:
      return Reply(kPagerNeeded).reply;
    case IntakeRefusal::kBadRecipient:
    case IntakeRefusal::kUnknownRecipient:
    case IntakeRefusal::kNoOneOnDuty:
      return Reply(kInvalidPager).reply;
    case IntakeRefusal::kTooManyRecipients:
      return Reply(kTooManyPagers).reply;
    case IntakeRefusal::kTextDoesNotFit:
      break;
  }
  return Reply("550 Message too long (more than four pages)").reply;
}

std::string SnppSession::OnStored(const std::optional<std::vector<std::int64_t>>& ids) {
  if (!ids) return "554 Error, failed to queue the message; try again\r\n";
  const bool tracked = draft_.twoWay;
  draft_ = Draft();
  std::string passCode = std::move(sentPassCode_);
  sentPassCode_.clear();
  if (tracked && !ids->empty()) return Reply(TrackedSendReply(*ids, passCode)).reply;
  std::string reply = "250 Message queued as";
  for (const std::int64_t id : *ids) reply += " " + std::to_string(id);
  reply += "\r\n";
  return reply;
}

SnppStep SnppSession::OnReset(std::string_view /*argument*/) {
  draft_ = Draft();
  return Reply("250 RESET OK");
}

SnppStep SnppSession::OnTwoWay(std::string_view /*argument*/) {
  if (!draft_.pagers.empty() || draft_.message) {
    return Reply("550 Standard Transaction Already Underway, use RESEt");
  }
  draft_.twoWay = true;
  return Reply("250 OK, Beginning 2-Way Transaction");
}

std::string SnppSession::OnStatus(const StatusLookup& lookup, const std::optional<StoredPage>& page,
                                  const std::vector<Attempt>& attempts) {
  const bool same = page && page->id == lookup.id;
  return Reply(StatusReply(same ? page : std::nullopt, attempts, lookup.passCode)).reply;
}

}  // namespace kestrani
