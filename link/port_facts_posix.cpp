#include "link/port_facts_posix.h"

#include <dirent.h>
#include <glob.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

constexpr std::size_t kMostHolders = 4;

std::vector<std::string> Glob(const char* pattern) {
  std::vector<std::string> paths;
  glob_t found{};
  if (glob(pattern, 0, nullptr, &found) == 0) {
    for (std::size_t k = 0; k < found.gl_pathc; ++k) paths.emplace_back(found.gl_pathv[k]);
  }
  globfree(&found);
  return paths;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// The program is linked statically and so cannot load the system's name services: users and
// groups come from the local files /etc/passwd and /etc/group (numbers where they have none).
std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

// The fields of the first line of a colon-separated file whose field `idField` is `id`.
std::optional<std::vector<std::string>> EntryWithId(const char* file, std::size_t idField,
                                                    unsigned long id) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields = Fields(line, ':');
    if (fields.size() > idField && fields[idField] == std::to_string(id)) return fields;
  }
  return std::nullopt;
}

struct LocalUser {
  std::string name;
  gid_t gid = 0;
};

std::optional<LocalUser> UserOf(uid_t uid) {
  const auto fields = EntryWithId("/etc/passwd", 2, uid);
  if (!fields || fields->size() < 4) return std::nullopt;
  return LocalUser{(*fields)[0],
                   static_cast<gid_t>(std::strtoul((*fields)[3].c_str(), nullptr, 10))};
}

std::string GroupName(gid_t gid) {
  const auto fields = EntryWithId("/etc/group", 2, gid);
  return fields ? (*fields)[0] : std::to_string(gid);
}

bool ProcessHasGroup(gid_t gid) {
  if (getegid() == gid) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

bool GroupListsUser(gid_t gid, const std::optional<LocalUser>& user) {
  if (!user) return false;
  if (user->gid == gid) return true;
  const auto fields = EntryWithId("/etc/group", 2, gid);
  if (!fields || fields->size() < 4) return false;
  const std::vector<std::string> members = Fields((*fields)[3], ',');
  return std::find(members.begin(), members.end(), user->name) != members.end();
}

std::string ProcessName(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

std::vector<PortHolder> LockHolders(const struct stat& device) {
  std::vector<PortHolder> holders;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line) && holders.size() < kMostHolders) {
    const std::optional<LockEntry> lock = ParseLockLine(line);
    if (!lock || lock->pid <= 0 || lock->pid == getpid()) continue;
    if (lock->deviceMajor != major(device.st_dev) || lock->deviceMinor != minor(device.st_dev) ||
        lock->inode != device.st_ino) {
      continue;
    }
    holders.push_back(PortHolder{lock->pid, ProcessName(lock->pid)});
  }
  return holders;
}

bool HasDescriptorOn(const std::string& fdDirectory, const struct stat& device) {
  DIR* dir = opendir(fdDirectory.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    struct stat target {};
    if (!IsNumber(entry->d_name)) continue;
    if (stat((fdDirectory + "/" + entry->d_name).c_str(), &target) != 0) continue;
    if (S_ISCHR(target.st_mode) && target.st_rdev == device.st_rdev) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::vector<PortHolder> DescriptorHolders(const struct stat& device) {
  std::vector<PortHolder> holders;
  if (!S_ISCHR(device.st_mode)) return holders;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  const std::string self = std::to_string(getpid());
  while (const dirent* entry = readdir(proc)) {
    if (!IsNumber(entry->d_name) || self == entry->d_name) continue;
    if (!HasDescriptorOn(std::string("/proc/") + entry->d_name + "/fd", device)) continue;
    const long pid = std::strtol(entry->d_name, nullptr, 10);
    holders.push_back(PortHolder{pid, ProcessName(pid)});
    if (holders.size() >= kMostHolders) break;
  }
  closedir(proc);
  std::sort(holders.begin(), holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

}  // namespace

std::vector<std::string> PresentSerialDevices() {
  std::vector<std::string> devices = Glob("/dev/serial/by-id/*");
  std::vector<std::string> named;
  for (const std::string& link : devices) named.push_back(RealPath(link));
  for (const char* pattern : {"/dev/ttyUSB*", "/dev/ttyACM*"}) {
    for (const std::string& device : Glob(pattern)) {
      if (std::find(named.begin(), named.end(), device) == named.end()) devices.push_back(device);
    }
  }
  return devices;
}

DeviceAccess DeviceAccessOf(const std::string& path) {
  DeviceAccess access;
  struct stat device {};
  if (stat(path.c_str(), &device) != 0) return access;
  access.known = true;
  access.group = GroupName(device.st_gid);
  access.mode = static_cast<unsigned>(device.st_mode);
  const std::optional<LocalUser> user = UserOf(geteuid());
  access.user = user ? user->name : std::to_string(geteuid());
  access.inGroupNow = ProcessHasGroup(device.st_gid);
  access.listedInGroup = GroupListsUser(device.st_gid, user);
  return access;
}

std::vector<PortHolder> PortHoldersOf(const std::string& path) {
  struct stat device {};
  if (stat(path.c_str(), &device) != 0) return {};
  std::vector<PortHolder> holders = LockHolders(device);
  if (holders.empty()) holders = DescriptorHolders(device);
  return holders;
}

std::string FileKindText(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device that is no terminal";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "a file of another kind";
}

std::optional<LockEntry> ParseLockLine(std::string_view line) {
  std::istringstream fields{std::string(line)};
  std::string number, kind, advisory, access, device;
  LockEntry entry;
  if (!(fields >> number >> kind) || kind == "->") return std::nullopt;
  if (!(fields >> advisory >> access >> entry.pid >> device)) return std::nullopt;
  unsigned deviceMajor = 0, deviceMinor = 0;
  unsigned long inode = 0;
  char rest = 0;
  if (std::sscanf(device.c_str(), "%x:%x:%lu%c", &deviceMajor, &deviceMinor, &inode, &rest) != 3) {
    return std::nullopt;
  }
  entry.deviceMajor = deviceMajor;
  entry.deviceMinor = deviceMinor;
  entry.inode = inode;
  return entry;
}
