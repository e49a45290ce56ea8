// What kestranid runs with: the config file (TOML, read by toml++) and the command line over it.
//
// The file, /etc/kestrani/kestranid.conf unless --config names another (every key may be left
// out; the values shown are the defaults, except device, which has none):
//
//   device = "/dev/serial/by-id/usb-..."  # an absolute path, or a port number n >= 1 for COM<n>
//   listen = ["127.0.0.1:444"]            # ADDR:PORT, IPv6 as [::1]:444; at least one
//   local = "/run/kestrani/kestranid.sock"  # SNPP on a local socket (its clients need no
//                                         # LOGIn): an absolute path, at most 107 bytes; "": none
//   local_group = "dialout"               # the group of its file (mode 0660)
//   queue = "/var/lib/kestrani/queue.db"  # an absolute path
//   answer_timeout = 10                   # seconds (0.001 .. 3600) without an answer: unconfirmed
//   attempts = 5                          # attempts of a page (1 .. 1000) before it has failed
//   expiry = 3600                         # seconds (1 .. 30 days) from acceptance to expiry
//   [users.alice]                         # a name of printable ASCII without blanks
//   password_hash = "$y$j9T$..."          # crypt(3): yescrypt, SHA-512, SHA-256 or bcrypt
//   role = "operator"                     # on the console: "operator" (pages, cancels, sends
//                                         # again) or "viewer" (looks only); operator by
//                                         # default, as users already page over SNPP
//   console_on_loopback_without_sign_in = false  # true: the console on loopback shows the
//                                         # queue without signing in
//   console_secure_cookie = false         # true: the listener is behind a TLS proxy, the
//                                         # session cookie is Secure
//   console_session_idle = 1800           # seconds (60 .. 1 day) a session lasts unused
//   console_session_longest = 43200       # seconds (60 .. 30 days) a session lasts at most
//   http = ["127.0.0.1:9444"]             # as listen, for the HTTP front end
//   http_token_file = "/etc/..."          # absolute; read at load (token_file.h); no default
//   alert_template = "..."                # {status} {count} {alertname} {alerts}; "": default
//   duplicate_window = 300                # seconds (1 .. 30 days)
//   [receivers.oncall]                    # an Alertmanager receiver's name, not empty
//   addresses = [1234567]                 # pagers 8 .. 2097151, each once
//   to = ["oncall", 1234567]              # names of pagers and groups, or addresses; one of
//                                         # addresses and to at least
//   priority = "high"                     # every page of the receiver in this class; or by
//   priority_label = "severity"           # this label of the alerts (the highest class of the
//   priority_values = { critical = "high", warning = "normal", info = "low" }  # alerts paged;
//                                         # a value not listed, or no label: normal)
//   timezone = "Europe/Berlin"            # of the shifts, from the system's zone data; "": the
//                                         # system's zone
//   [pagers.ward3-nurse]                  # a name: letters, digits, '-', '_', '.', not only
//   address = 1234567                     # digits; names of pagers and groups are one set
//   [groups.oncall]
//   members = ["ward3-nurse", "night-duty", 1234568]  # pagers, groups or addresses
//   shifts = [{ days = "Mon-Fri", from = "08:00", to = "18:00", members = ["duty-doctor"] }]
//   fallback = ["ward3-nurse"]            # paged when no shift covers the moment
//   [priorities.normal]                   # alarm, high, normal, low; each key may be left out
//   expiry = 3600                         # seconds (defaults: alarm 86400, low 900, else the
//   attempts = 5                          # file's expiry and attempts); attempts 0: until expiry
//   retry_first = 2                       # seconds before the first retry, doubling up to
//   retry_longest = 300                   # this (alarm: 2 and 30)
//   merge = true                          # join waiting pages to one pager (normal, low: true;
//                                         # alarm and high never)
//   snpp_levels = { 0 = "alarm", 1 = "normal" }  # SNPP LEVEl 0..11 to a class (defaults: 0
//                                         # alarm, 1 normal, 2..7 low, 8..11 normal)
//   [[espa]]                              # an ESPA 4.4.4 line, one table each
//   name = "fire-panel"                   # as a pager's name; the inputs' names are one set
//   device = "/dev/ttyS1"                 # absolute, not the transmitter's, each input its own
//   line = "9600 8N1"                     # serial_line.h
//   role = "slave"                        # "master": we poll the panel; "slave": it polls us
//   station = "2"                         # our address '0'..'9' (2 as slave, 1 as master)
//   peer = "1"                            # the panel's (1 as slave, 2 as master)
//   mapping = { "550" = "ward3-nurse", "551" = 1234567 }  # the site's call numbers
//   [[tap]]                               # a TAP 1.8 input, one table each
//   name = "alarm-system"
//   device = "/dev/ttyS2"                 # a serial line, with line = "9600 7E1"; or
//   listen = "127.0.0.1:7001"             # TCP (as listen); one of device and listen
//   password_hash = "$y$..."              # the logon's password as crypt(3) hashes it; needed
//                                         # for an address beyond loopback
//   mapping = { "1234" = "oncall" }       # as for ESPA
//   smtp = []                             # mail to page, as listen: ["127.0.0.1:2525"]; none
//   smtp_networks = ["127.0.0.0/8", "::1"]  # the clients that may connect: "ADDR/BITS"
//   smtp_domains = []                     # the domains of the recipients taken; []: any
//   smtp_message_size = 65536             # bytes (1024 .. 10 MiB) of a message at most
//   mail_text = ""                        # "": subject " - " body; "subject"; "body"; or a
//                                         # template of {subject}, {body}, {from}
//   mail_priority_headers = true          # Priority, X-Priority, Importance give the class
//
// Seconds may be integers or floats. A key the file does not know, a value of the wrong type or
// out of range is an error that names the key (and its line); a syntax error names the line. The
// default file may be missing (then the defaults hold); a file named on the command line must be
// there. The local socket left at its default is off when its folder is missing (a machine
// without the unit's RuntimeDirectory); named in the file or by --local, it must be had.
// ConfigProblems says why a config cannot be run: no device, an address beyond loopback
// (127.0.0.0/8, ::1) without users, an HTTP address beyond loopback without a token, a TAP
// input's beyond loopback without a password, or an SMTP address beyond loopback while
// smtp_networks lets in loopback alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/config/client_network.h"
#include "gateway/config/serial_line.h"
#include "gateway/page/priority.h"

namespace kestrani {

struct ListenAddress {
  std::string host;  // "127.0.0.1", "::1", "0.0.0.0" ... (IPv6 without its brackets)
  std::uint16_t port = 0;

  bool operator==(const ListenAddress& other) const {
    return host == other.host && port == other.port;
  }
  bool operator!=(const ListenAddress& other) const { return !(*this == other); }
};

// What a user may do on the operator's console: an operator pages, cancels and sends again, a
// viewer looks. SNPP pays no heed to it.
enum class ConsoleRole { kOperator, kViewer };

struct UserEntry {
  std::string name;
  std::string passwordHash;
  ConsoleRole role = ConsoleRole::kOperator;
};

// One member of a group, of a shift or of a fallback, or one of a receiver's recipients: a
// pager's or a group's name, or (name empty) a pager address.
struct MemberEntry {
  std::string name;
  std::int32_t address = 0;
};

// [pagers.NAME] address = ...
struct PagerEntry {
  std::string name;
  std::int32_t address = 0;
  std::int32_t line = 0;  // of the file, for the check's reasons (0: not from a file)
};

// One weekly time range of a group's: on each of days from fromMinute until toMinute (minutes
// after midnight, local time of the site's zone); a range whose end is not after its start ends
// on the next day (from == to: 24 hours).
struct ShiftEntry {
  std::uint8_t days = 0;  // bit 0 Monday .. bit 6 Sunday
  std::int32_t fromMinute = 0;
  std::int32_t toMinute = 0;
  std::vector<MemberEntry> members;
  std::int32_t line = 0;
};

// [groups.NAME]: its members, or its shifts and the fallback when none covers the moment.
struct GroupEntry {
  std::string name;
  std::vector<MemberEntry> members;
  std::vector<ShiftEntry> shifts;
  std::vector<MemberEntry> fallback;
  std::int32_t line = 0;
};

// Which recipients an Alertmanager receiver's notifications go to, and in which class.
struct ReceiverEntry {
  std::string name;
  std::vector<std::int32_t> addresses;
  std::vector<MemberEntry> to;
  std::optional<Priority> priority;  // set: every page of the receiver in it
  std::string priorityLabel = "severity";
  std::vector<std::pair<std::string, Priority>> priorityValues = {
      {"critical", Priority::kHigh}, {"warning", Priority::kNormal}, {"info", Priority::kLow}};
};

// [priorities.CLASS]: what the file sets of a class's policy (ClassPolicyOf fills in the rest).
struct ClassSettings {
  std::optional<std::int64_t> expiryMs;
  std::optional<std::int32_t> attempts;
  std::optional<UnixMs> retryFirstMs;
  std::optional<UnixMs> retryLongestMs;
  std::optional<bool> merge;
};

// SNPP's service levels 0..11 (RFC 1861 LEVEl) as classes.
using SnppLevels = std::array<Priority, 12>;
constexpr SnppLevels kDefaultSnppLevels = {Priority::kAlarm,  Priority::kNormal, Priority::kLow,
                                           Priority::kLow,    Priority::kLow,    Priority::kLow,
                                           Priority::kLow,    Priority::kLow,    Priority::kNormal,
                                           Priority::kNormal, Priority::kNormal, Priority::kNormal};

// An input of the site's equipment (ESPA 4.4.4 or TAP 1.8): its name, its line, and the
// site's own call numbers and whom each pages.
struct CallMapping {
  std::string callNumber;  // as the equipment sends it
  MemberEntry to;
};
struct EspaInputEntry {
  std::string name;
  std::string device;
  SerialLine line;
  bool master = false;  // role = "master"
  char station = '2';
  char peer = '1';
  std::vector<CallMapping> mapping;
};
struct TapInputEntry {
  std::string name;
  std::string device;  // a serial line; empty: listen
  SerialLine line{9600, 7, SerialLine::Parity::kEven, 1};
  std::optional<ListenAddress> listen;  // TCP; nothing: device
  std::string passwordHash;             // empty: any password is taken
  std::vector<CallMapping> mapping;
};

constexpr const char kDefaultLocalPath[] = "/run/kestrani/kestranid.sock";
// The longest path of a local socket (what sockaddr_un holds, less its closing NUL).
constexpr std::size_t kMostLocalPathBytes = 107;

struct GatewayConfig {
  std::string device;  // a device path, or "COM<n>" for a port number; empty: none given
  std::vector<ListenAddress> listen{{"127.0.0.1", 444}};
  // The local SNPP socket (local, --local PATH; empty: none) and the group of its file
  // (local_group). localGiven: the file or the command line named the path.
  std::string local = kDefaultLocalPath;
  bool localGiven = false;
  std::string localGroup = "dialout";
  std::string queuePath = "/var/lib/kestrani/queue.db";
  std::int32_t answerTimeoutMs = 10000;
  std::int32_t attempts = 5;
  std::int64_t expiryMs = std::int64_t{3600} * 1000;
  std::vector<UserEntry> users;

  // The HTTP front end (http = ["127.0.0.1:9444"], --http ADDR:PORT).
  std::vector<ListenAddress> http{{"127.0.0.1", 9444}};
  // http_token_file: the bearer token, read at load from a file the daemon alone may read (one
  // line; it is never logged). Required when an HTTP address is not loopback.
  std::string httpTokenFile;
  std::string httpToken;
  std::vector<ReceiverEntry> receivers;
  // alert_template: the text of an Alertmanager notification's page; empty: the default.
  std::string alertTemplate;
  // duplicate_window (seconds): a notification already paged within it is not paged again.
  std::int64_t duplicateWindowMs = std::int64_t{5} * 60 * 1000;

  // The recipients: pagers by name, groups with their members or shifts, the shifts' zone.
  std::vector<PagerEntry> pagers;
  std::vector<GroupEntry> groups;
  std::string timezone;                               // empty: the system's zone
  std::array<ClassSettings, kPriorityCount> classes;  // by PriorityIndex
  SnppLevels snppLevels = kDefaultSnppLevels;

  // The site's equipment: ESPA 4.4.4 lines and TAP inputs ([[espa]], [[tap]]).
  std::vector<EspaInputEntry> espaInputs;
  std::vector<TapInputEntry> tapInputs;

  // Mail to page: the SMTP front end's addresses (smtp, --smtp ADDR:PORT; none by default), the
  // clients it lets in, the recipients' domains it takes (lower case; none: any), the size of a
  // message it takes, and how a mail becomes a page's text (mail_text.h's modes).
  std::vector<ListenAddress> smtp;
  std::vector<ClientNetwork> smtpNetworks = LoopbackNetworks();
  std::vector<std::string> smtpDomains;
  std::size_t smtpMessageBytes = std::size_t{64} * 1024;
  std::string mailText;
  bool mailPriorityHeaders = true;

  // The operator's console: whether it shows the queue on loopback without signing in, whether
  // its cookie is Secure (a TLS proxy in front), how long a session lasts unused and at most.
  bool consoleOnLoopbackWithoutSignIn = false;
  bool consoleSecureCookie = false;
  std::int64_t consoleSessionIdleMs = std::int64_t{1800} * 1000;
  std::int64_t consoleSessionLongestMs = std::int64_t{43200} * 1000;
};

constexpr const char kDefaultConfigPath[] = "/etc/kestrani/kestranid.conf";

// The bounds of the settings, for the file and the command line alike.
constexpr double kLongestAnswerTimeoutS = 3600;
constexpr double kLongestExpiryS = 30.0 * 24 * 3600;
constexpr std::int64_t kMostAttempts = 1000;
constexpr std::int64_t kHighestPortNumber = 2147483647;
constexpr double kLeastConsoleSessionS = 60;
constexpr double kLongestConsoleIdleS = 24.0 * 3600;

// "127.0.0.1:444", "[::1]:444", "0.0.0.0:444": an IP address in numbers and a port 0..65535 (0:
// the system picks a free one, which the log names); nothing for anything else (a host name, a
// missing port, IPv6 without brackets).
std::optional<ListenAddress> ParseListenAddress(const std::string& text);

// "127.0.0.1:444", "[::1]:444": the address as ParseListenAddress reads it.
std::string ListenAddressText(const ListenAddress& address);

// True for 127.0.0.0/8 and ::1.
bool IsLoopback(const ListenAddress& address);

// Seconds as milliseconds (rounded to the nearest), when at least 1 ms and at most largestS.
std::optional<std::int64_t> SecondsToMs(double seconds, double largestS);

// Reads the file over the defaults in config; false and the reason (with the file name, the key
// and its line, or for a syntax error the line) when it cannot. The second form gives every
// problem of the file, one text each, each starting with the file name; the first joins them
// with "; ".
bool LoadConfigFile(const std::string& path, bool mustExist, GatewayConfig& config,
                    std::string& reason);
bool LoadConfigFile(const std::string& path, bool mustExist, GatewayConfig& config,
                    std::vector<std::string>& problems);

// The policy of a class: what the file set for it ([priorities.CLASS]), the rest its default
// (alarm: 24 h, attempts until then, retries from 2 s to 30 s; high: the file's expiry and
// attempts; normal: as high, joined; low: 15 min, joined; retries of all but alarm from 2 s to
// 5 min).
ClassPolicy ClassPolicyOf(const GatewayConfig& config, Priority priority);

// Why the config cannot be run, or nothing when it can: no device, an address beyond loopback
// without users, an HTTP address beyond loopback without a token. ConfigProblem joins them with ";
// ".
std::vector<std::string> ConfigProblems(const GatewayConfig& config);
std::optional<std::string> ConfigProblem(const GatewayConfig& config);

// The problems of the equipment's inputs for ConfigProblems: a name or a device twice, the
// transmitter's device taken by an input, a TAP address beyond loopback without a password.
void AddEquipmentProblems(const GatewayConfig& config, std::vector<std::string>& problems);

// The problem of mail to page for ConfigProblems: an SMTP address beyond loopback while
// smtp_networks lets in loopback alone.
void AddMailProblems(const GatewayConfig& config, std::vector<std::string>& problems);

}  // namespace kestrani
