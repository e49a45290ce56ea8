// The console's signed-in sessions, as pure logic on the caller's clock (nowMs passed in).
//
// Create gives a session an id and an anti-forgery token, each 32 random bytes from getrandom(2)
// as hex (random_token.h); nothing when the kernel gives no random bytes. Find gives the session
// of an id while it is neither idle for longer than idleMs since its last use nor older than
// longestMs, and counts the look-up as a use; an expired session is dropped when looked up. An
// id is compared with every session's in constant time, so the time of a look-up tells nothing
// of which ids exist. At most `most` sessions are kept: a new one beyond them drops first the
// expired ones, then the one used longest ago. Remove, RemoveUser and Keep drop sessions (Keep:
// those whose user a reloaded config no longer has); SetLengths takes a reload's lengths, which
// hold for the sessions already made too. Ids are secrets: nothing here logs them.
// Not thread-safe: the HTTP listener's loop owns the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gateway/common/clock.h"
#include "gateway/config/config.h"

namespace kestrani {

struct ConsoleSession {
  std::string id;
  std::string antiForgeryToken;
  std::string user;
  ConsoleRole role = ConsoleRole::kOperator;
  UnixMs createdMs = 0;
  UnixMs lastUsedMs = 0;
};

constexpr std::size_t kMostConsoleSessions = 1000;

class SessionStore {
 public:
  SessionStore(std::int64_t idleMs, std::int64_t longestMs,
               std::size_t most = kMostConsoleSessions);

  std::optional<ConsoleSession> Create(const std::string& user, ConsoleRole role, UnixMs nowMs);
  std::optional<ConsoleSession> Find(const std::string& id, UnixMs nowMs);
  bool Remove(const std::string& id);
  // The count of sessions dropped.
  std::size_t RemoveUser(const std::string& user);
  std::size_t Keep(const std::function<bool(const ConsoleSession&)>& keep);
  void SetLengths(std::int64_t idleMs, std::int64_t longestMs);

  std::size_t size() const { return sessions_.size(); }
  // Milliseconds the session has left at most (its absolute expiry), for the cookie's Max-Age.
  std::int64_t LeftMs(const ConsoleSession& session, UnixMs nowMs) const;

 private:
  bool Expired(const ConsoleSession& session, UnixMs nowMs) const;
  // The index of the session with this id, or size() when none has it; looks at every one.
  std::size_t IndexOf(const std::string& id) const;
  void MakeRoom(UnixMs nowMs);

  std::int64_t idleMs_;
  std::int64_t longestMs_;
  std::size_t most_;
  std::vector<ConsoleSession> sessions_;
};

}  // namespace kestrani
