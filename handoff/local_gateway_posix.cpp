#include "handoff/local_gateway_posix.h"

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "handoff/gateway_route.h"

namespace kestrani {

namespace {

constexpr unsigned long kAcceptingFlag = 0x10000;  // __SO_ACCEPTCON: the socket listens
constexpr std::string_view kSocketLink = "socket:[";

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::set<unsigned long> SocketInodesOf(long pid) {
  std::set<unsigned long> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return inodes;
  while (const dirent* entry = readdir(dir.get())) {
    std::array<char, 64> target{};
    const std::string link = folder + "/" + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
    if (length <= 0) continue;
    const std::string_view text(target.data(), static_cast<std::size_t>(length));
    if (text.substr(0, kSocketLink.size()) != kSocketLink || text.back() != ']') continue;
    const std::string digits(text.substr(kSocketLink.size(), text.size() - kSocketLink.size() - 1));
    char* end = nullptr;
    const unsigned long inode = std::strtoul(digits.c_str(), &end, 10);
    if (end != nullptr && *end == '\0' && !digits.empty()) inodes.insert(inode);
  }
  return inodes;
}

std::string HeldText(std::string_view portName, const PortHolder& holder) {
  std::string text = std::string(portName) + " is held by ";
  text += holder.name.empty() ? std::string("a process the system does not name") : holder.name;
  return text + " (process " + std::to_string(holder.pid) + ")";
}

}  // namespace

std::vector<std::string> ListeningPathsIn(const std::vector<std::string>& lines,
                                          const std::set<unsigned long>& inodes) {
  std::vector<std::string> paths;
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string num;
    std::string refCount;
    std::string protocol;
    std::string flags;
    std::string type;
    std::string state;
    unsigned long inode = 0;
    std::string path;
    if (!(fields >> num >> refCount >> protocol >> flags >> type >> state >> inode >> path)) {
      continue;
    }
    char* end = nullptr;
    const unsigned long flagBits = std::strtoul(flags.c_str(), &end, 16);
    if (end == nullptr || *end != '\0' || (flagBits & kAcceptingFlag) == 0) continue;
    if (inodes.count(inode) == 0 || path.empty() || path.front() != '/') continue;
    paths.push_back(path);
  }
  return paths;
}

std::vector<std::string> LocalSocketsOf(long pid) {
  const std::set<unsigned long> inodes = SocketInodesOf(pid);
  if (inodes.empty()) return {};
  std::ifstream table("/proc/net/unix");
  std::vector<std::string> lines;
  for (std::string line; std::getline(table, line);) lines.push_back(line);
  return ListeningPathsIn(lines, inodes);
}

bool GatewayAmongHolders(std::string_view portName, const std::vector<PortHolder>& holders,
                         const LocalSocketsLookup& socketsOf, bool defaultSocketThere,
                         GatewayAddress& gateway, std::string& why) {
  for (const PortHolder& holder : holders) {
    if (holder.name == kGatewayProgram) {
      const std::vector<std::string> sockets = socketsOf(holder.pid);
      gateway = LocalGateway(sockets.empty() ? kDefaultLocalSocket : sockets.front());
      why = HeldText(portName, holder);
      return true;
    }
    if (holder.name.empty() && defaultSocketThere) {
      gateway = LocalGateway(kDefaultLocalSocket);
      why = HeldText(portName, holder);
      return true;
    }
  }
  return false;
}

}  // namespace kestrani
