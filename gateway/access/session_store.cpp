/*
 * Keeps sessions in a vector searched by id, and reads the idle and absolute lengths on every
 * check, so SetLengths also governs sessions made before it. Create draws both secrets before
 * making room, so a failed draw drops nothing; Find either expires the session it finds or
 * refreshes its last use; MakeRoom acts only at the cap, first dropping expired sessions, then the
 * one used longest ago.
 */
#include "gateway/access/session_store.h"

#include <algorithm>
#include <utility>

#include "gateway/access/random_token.h"
#include "gateway/config/password.h"

namespace kestrani {

SessionStore::SessionStore(std::int64_t idleMs, std::int64_t longestMs, std::size_t most)
    : idleMs_(idleMs), longestMs_(longestMs), most_(std::max<std::size_t>(most, 1)) {}

std::optional<ConsoleSession> SessionStore::Create(const std::string& user, ConsoleRole role,
                                                   UnixMs nowMs) {
  std::optional<std::string> id = RandomToken();
  std::optional<std::string> token = RandomToken();
  if (!id || !token) return std::nullopt;
  MakeRoom(nowMs);
  sessions_.push_back({std::move(*id), std::move(*token), user, role, nowMs, nowMs});
  return sessions_.back();
}

std::optional<ConsoleSession> SessionStore::Find(const std::string& id, UnixMs nowMs) {
  const std::size_t index = IndexOf(id);
  if (index == sessions_.size()) return std::nullopt;
  if (Expired(sessions_[index], nowMs)) {
    sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(index));
    return std::nullopt;
  }
  // max keeps lastUsedMs from moving back when the caller's clock gives an earlier time.
  sessions_[index].lastUsedMs = std::max(sessions_[index].lastUsedMs, nowMs);
  return sessions_[index];
}

bool SessionStore::Remove(const std::string& id) {
  const std::size_t index = IndexOf(id);
  if (index == sessions_.size()) return false;
  sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

std::size_t SessionStore::RemoveUser(const std::string& user) {
  return Keep([&user](const ConsoleSession& session) { return session.user != user; });
}

std::size_t SessionStore::Keep(const std::function<bool(const ConsoleSession&)>& keep) {
  const std::size_t before = sessions_.size();
  sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                 [&keep](const ConsoleSession& session) { return !keep(session); }),
                  sessions_.end());
  return before - sessions_.size();
}

void SessionStore::SetLengths(std::int64_t idleMs, std::int64_t longestMs) {
  idleMs_ = idleMs;
  longestMs_ = longestMs;
}

std::int64_t SessionStore::LeftMs(const ConsoleSession& session, UnixMs nowMs) const {
  // Counts only the absolute end: a session created at 1000 with longestMs 5000 has 2000 left at
  // 4000, and 0 once past 6000.
  return std::max<std::int64_t>(0, session.createdMs + longestMs_ - nowMs);
}

bool SessionStore::Expired(const ConsoleSession& session, UnixMs nowMs) const {
  // A session ends exactly at the length: with idleMs 600000 and its last use at 0, it is expired
  // at 600000, not only after it.
  return nowMs - session.lastUsedMs >= idleMs_ || nowMs - session.createdMs >= longestMs_;
}

std::size_t SessionStore::IndexOf(const std::string& id) const {
  std::size_t found = sessions_.size();
  for (std::size_t i = 0; i < sessions_.size(); ++i) {
    // Every session is compared, the match or not, so the time is that of the count alone.
    const bool same = ConstantTimeEqual(sessions_[i].id, id);
    found = same ? i : found;
  }
  return found;
}

void SessionStore::MakeRoom(UnixMs nowMs) {
  if (sessions_.size() < most_) return;
  Keep([this, nowMs](const ConsoleSession& session) { return !Expired(session, nowMs); });
  // Still at the cap once the expired sessions are gone, the least recently used one is erased,
  // repeatedly, until one place is free.
  while (sessions_.size() >= most_) {
    const auto longestUnused = std::min_element(
        sessions_.begin(), sessions_.end(), [](const ConsoleSession& a, const ConsoleSession& b) {
          return a.lastUsedMs < b.lastUsedMs;
        });
    sessions_.erase(longestUnused);
  }
}

}  // namespace kestrani
