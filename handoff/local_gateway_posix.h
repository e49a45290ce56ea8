// The local sockets a process listens on, as /proc shows them: the socket inodes of its open
// descriptors (/proc/<pid>/fd, readable for one's own processes and by root) matched against the
// listening sockets with a path in /proc/net/unix. Abstract sockets (no path) are left out.
//
// ListeningPathsIn is the match on the lines of /proc/net/unix ("Num RefCount Protocol Flags
// Type St Inode Path"), for the tests.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace kestrani {

std::vector<std::string> LocalSocketsOf(long pid);

std::vector<std::string> ListeningPathsIn(const std::vector<std::string>& lines,
                                          const std::set<unsigned long>& inodes);

}  // namespace kestrani
