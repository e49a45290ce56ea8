// One TAP 1.8 session (the Telocator Alphanumeric Protocol, once IXO/PET) on the paging
// terminal's side, as pure logic: bytes in, a step out, no port and no clock of its own. The
// transport (a serial line or a TCP connection) hands over what it reads with the time it read
// it, calls OnTimer at Deadline, sends each step's bytes and hangs up when a step says so.
// Every line the terminal sends ends CR alone; the ID= prompt is no line and has none.
//
// Logon: each CR of the sender is answered ID=; the sender then sends ESC "PG1" and its
// password (at most six characters) and CR. Without a configured password any password is
// taken; with one, the policy judges what came (the config keeps a hash of it, never the text).
// Taken: "110 1.8" CR, ACK CR and the go-ahead ESC "[p" CR. Not taken (a wrong password, another
// service, a malformed line): a code line and NAK CR, and after kTapLogonTries of them ESC EOT CR
// and the line is hung up. A logon sent again once logged on is answered again.
//
// Blocks: STX, fields each ended by CR, then ETX (the transaction ends), ETB (it goes on in the
// next block) or US (the last field goes on in the next block, without its CR), the checksum
// (tap_checksum.h) and CR; at most kTapMostBlockBytes from STX to that CR. A control character
// inside a field comes as SUB and the character + 0x40. The first field of a transaction is the
// pager id, the fields after it are its message, joined as they are (a sender that splits its
// message over blocks with CR ETB, as some do, gets it whole). A block with a bad checksum is
// answered NAK CR so the sender sends it again; the kTapChecksumTries-th in a row is given up
// with RS CR, as is a block that cannot be paged, each after its code line: 510 a pager id
// that is no address, 511 a name the policy does not know, 513 a message over
// kTapMostMessageBytes (or more than the intake's parts hold), 515 a malformed block. A given
// up block gives up its whole transaction; the sender goes on with the next one. A block that
// leaves the transaction going on is answered ACK CR.
//
// The pager id names the recipient: the site's table of ids first (mapPagerId), then digits an
// address, anything else a name of the config's
// pagers and groups (asked of knowsRecipient at the block that completes the id, so that a
// reload is followed). A transaction's ETX block gives the step's request (the message bytes as
// sent, refused when too long); the caller submits it and calls OnRefused or OnStored, whose
// step has the answer: a code line and ACK CR only once the commit is done, RS CR otherwise.
// Bytes that come before that answer are held (at most kTapMostHeldBytes) and read after it.
//
// EOT from the sender (at any time but within a logon or a block) ends the session: "115" goodbye
// line and ESC EOT CR, hung up. Silence of the sender for kTapT3Ms, at any point but the wait for
// the commit, is a time-out: "501" line, ESC EOT CR, hung up. Memory is bounded: nothing grows past
// a block, a transaction's message bound and the held bytes, whatever comes in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/intake/page_request.h"
#include "gateway/intake/page_text.h"
#include "gateway/page/page_bounds.h"

namespace kestrani {

// The timers and retries of TAP 1.8. The terminal answers at once, well within t2, and waits
// at most t3 for the sender before it hangs up; t1, t4 and t5 pace the sender's side (t1 its
// CRs before ID=) and are here for a transport that needs them. n1: the CRs a sender sends for
// ID= (each is answered); n2: the logon tries the terminal takes; n3: the tries of one block
// with checksum errors before the terminal gives it up.
constexpr std::int64_t kTapT1Ms = 2000;
constexpr std::int64_t kTapT2Ms = 1000;
constexpr std::int64_t kTapT3Ms = 10000;
constexpr std::int64_t kTapT4Ms = 4000;
constexpr std::int64_t kTapT5Ms = 8000;
constexpr int kTapIdPrompts = 3;      // n1
constexpr int kTapLogonTries = 3;     // n2
constexpr int kTapChecksumTries = 3;  // n3

constexpr std::size_t kTapMostBlockBytes = 256;
constexpr std::size_t kTapMostPasswordBytes = 6;
constexpr std::size_t kTapMostMessageBytes = kMostParts * kMessageRoom;
constexpr std::size_t kTapMostHeldBytes = 2 * kTapMostBlockBytes;

struct TapPolicy {
  // Whether the password a logon gave is taken, asked at each logon; no function: any is.
  std::function<bool(std::string_view given)> passwordTaken;
  // Whether a name is a pager's or a group's of the config; empty: none is.
  std::function<bool(std::string_view name)> knowsRecipient;
  // The recipient of one of the site's own pager ids, asked first; empty, or nothing: the id
  // as it is.
  std::function<std::optional<Recipient>(std::string_view pagerId)> mapPagerId;
};

struct TapStep {
  std::string send;
  bool hangUp = false;
  std::optional<PageRequest> submit;  // set: submit it, then send OnRefused's or OnStored's step
  bool checksumError = false;         // a block came with a bad checksum (for the metrics)
  bool refused = false;               // a transaction was given up with RS
};

class TapSession {
 public:
  TapSession(TapPolicy policy, UnixMs nowMs);

  TapStep OnBytes(std::string_view bytes, UnixMs nowMs);
  // What the time asks for: the time-out once Deadline has passed, else nothing.
  TapStep OnTimer(UnixMs nowMs);
  // When OnTimer has something to do; 0 while the session waits for a commit or has ended.
  UnixMs Deadline() const;
  bool Ended() const { return phase_ == Phase::kEnded; }

  // The answer to the transaction the intake refused, or whose pages were stored (their ids)
  // or could not be (nothing); with what the bytes held since then give.
  TapStep OnRefused(IntakeRefusal refusal, UnixMs nowMs);
  TapStep OnStored(const std::optional<std::vector<std::int64_t>>& ids, UnixMs nowMs);

 private:
  enum class Phase { kLogon, kReady, kCommit, kEnded };
  enum class Unit { kIdle, kLogonLine, kBlock, kChecksum, kBlockEnd };
  // The block being read: its sum, length, closed fields and the open one after them.
  struct Block {
    std::uint32_t sum = 0;
    std::size_t length = 0;
    std::vector<std::string> fields;
    std::string open;
    char end = 0;
    std::string checksum;
    bool escape = false;     // the last byte was SUB
    bool badEscape = false;  // a SUB followed by a character it cannot stand for
    bool overlong = false;   // over kTapMostBlockBytes: its text is no longer kept
  };
  // The transaction being put together over its blocks.
  struct Transaction {
    std::string pagerId;
    bool idDone = false;
    std::optional<Recipient> recipient;
    bool hasMessage = false;
    std::string message;
  };

  void OnByte(char c, TapStep& step);
  void OnIdleByte(char c, TapStep& step);
  void OnLogonByte(char c, TapStep& step);
  void OnBlockByte(char c);
  void OnChecksumByte(char c, TapStep& step);
  void FinishLogon(TapStep& step);
  void FinishBlock(TapStep& step);
  void AcceptBlock(TapStep& step);
  void AddField(const std::string& text, bool open);
  std::optional<std::string> CheckPagerId();
  void GiveUp(std::string_view codeLine, TapStep& step);
  void HangUp(std::string_view codeLine, TapStep& step);
  TapStep Answered(std::string_view codeLine, std::string_view control, UnixMs nowMs);

  TapPolicy policy_;
  Phase phase_ = Phase::kLogon;
  Unit unit_ = Unit::kIdle;
  UnixMs lastInputMs_ = 0;
  std::string logonLine_;
  bool logonOverlong_ = false;
  int logonFailures_ = 0;
  int checksumFailures_ = 0;
  Block block_;
  Transaction transaction_;
  std::string held_;  // bytes come while the commit was awaited
};

}  // namespace kestrani
