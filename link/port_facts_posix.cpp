/*
 * Gathers what the system shows about a serial device from small files under /proc and /etc and
 * from folder walks, without name services or streams. PresentSerialDevices lists candidate
 * devices, and DeviceAccessOf sets the device's group beside the effective user's groups.
 * PortHoldersOf finds other processes on the device, first by flock entries in /proc/locks, then
 * by open descriptors. A file that cannot be read counts as empty, and a user or group that cannot
 * be found is given as its number.
 */
#include "link/port_facts_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

namespace kestrani {

namespace {

// Both holder searches stop here, so a reason names at most four processes.
constexpr std::size_t kMostHolders = 4;

// The files read here are small system files: plain reads, so that the program carries no
// stream library (it would double the size of the static program and its memory).
std::vector<std::string> Lines(const std::string& path) {
  // Reading stops at 1 MiB; the check comes before each read, so the text may pass it by one
  // chunk.
  constexpr std::size_t kMostBytes = 1 << 20;
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char chunk[4096];
    ssize_t got = 0;
    while (text.size() < kMostBytes && (got = read(fd, chunk, sizeof chunk)) > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // find gives npos for a last line without a newline, which min turns into the text's end, so
    // that line is kept; a closing newline adds no empty line.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The words of a line, split at blanks and tabs.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
    const std::size_t start = k;
    while (k < line.size() && line[k] != ' ' && line[k] != '\t') ++k;
    // Runs of blanks and tabs are one break, so no word is empty.
    if (k > start) words.emplace_back(line.substr(start, k - start));
  }
  return words;
}

// The entries of a folder whose names start with the prefix, as paths, in name order (glob's
// order, without its library weight: the files of the name services among it).
std::vector<std::string> EntriesStartingWith(const std::string& folder, std::string_view prefix) {
  std::vector<std::string> paths;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return paths;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || name.substr(0, prefix.size()) != prefix) continue;
    // For the empty prefix, hidden names are skipped, as a bare * in glob would skip them.
    if (prefix.empty() && name.front() == '.') continue;
    paths.push_back(folder + "/" + std::string(name));
  }
  closedir(dir);
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // A link that cannot be resolved comes back as given, so it names no /dev device.
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// The program is linked statically and so cannot load the system's name services: users and
// groups come from the local files /etc/passwd and /etc/group (numbers where they have none).
std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(separator, start);
    // substr with npos takes the rest, so the last field is always pushed: "a::b" gives a, an
    // empty field and b.
    fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// The fields of the first line of a colon-separated file whose field `idField` is `id`.
std::optional<std::vector<std::string>> EntryWithId(const char* file, std::size_t idField,
                                                    unsigned long id) {
  for (const std::string& line : Lines(file)) {
    std::vector<std::string> fields = Fields(line, ':');
    // The id is matched as decimal text, so a field "007" never matches 7.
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
  // Field 3 of a passwd line is the primary group; strtoul reads a field that is no number as 0.
  return LocalUser{(*fields)[0],
                   static_cast<gid_t>(std::strtoul((*fields)[3].c_str(), nullptr, 10))};
}

std::string GroupName(gid_t gid) {
  const auto fields = EntryWithId("/etc/group", 2, gid);
  return fields ? (*fields)[0] : std::to_string(gid);
}

bool ProcessHasGroup(gid_t gid) {
  // The effective group is checked first, since the supplementary list from getgroups need not
  // contain it.
  if (getegid() == gid) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // The list may have shrunk since the count was asked for, so only the got entries are searched.
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

bool GroupListsUser(gid_t gid, const std::optional<LocalUser>& user) {
  if (!user) return false;
  // A primary group from /etc/passwd counts even when /etc/group does not list the user.
  if (user->gid == gid) return true;
  const auto fields = EntryWithId("/etc/group", 2, gid);
  if (!fields || fields->size() < 4) return false;
  const std::vector<std::string> members = Fields((*fields)[3], ',');
  return std::find(members.begin(), members.end(), user->name) != members.end();
}

std::string ProcessName(long pid) {
  const std::vector<std::string> lines = Lines("/proc/" + std::to_string(pid) + "/comm");
  return lines.empty() ? std::string() : lines.front();
}

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

std::vector<PortHolder> LockHolders(const struct stat& device) {
  return LockHoldersIn(Lines("/proc/locks"), device);
}

bool HasDescriptorOn(const std::string& fdDirectory, const struct stat& device) {
  DIR* dir = opendir(fdDirectory.c_str());
  // A process whose fd folder cannot be opened, such as another user's, counts as not holding the
  // device.
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    struct stat target {};
    if (!IsNumber(entry->d_name)) continue;
    // stat follows the descriptor's link to its target, so a descriptor on the device shows the
    // device's number; descriptors that vanish meanwhile are passed over.
    if (stat((fdDirectory + "/" + entry->d_name).c_str(), &target) != 0) continue;
    // Matching st_rdev finds the device whatever path opened it.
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
    // The walk stops at the fourth holder in /proc's order and only those are sorted, so they need
    // not be the lowest pids.
    if (holders.size() >= kMostHolders) break;
  }
  closedir(proc);
  std::sort(holders.begin(), holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

// The number of the given base that the whole text is (strtoul's reading); nothing for an empty
// text or one with anything after the number.
std::optional<unsigned long> WholeNumber(const std::string& text, int base) {
  if (text.empty()) return std::nullopt;
  char* stop = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &stop, base);
  // stop marks the first character strtoul did not read, so "12x" is refused and "12" is taken.
  if (*stop != '\0') return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> PresentSerialDevices() {
  std::vector<std::string> devices = EntriesStartingWith("/dev/serial/by-id", "");
  std::vector<std::string> named;
  named.reserve(devices.size());
  // Link targets are collected so that a device already named by a by-id link is not listed a
  // second time.
  for (const std::string& link : devices) named.push_back(RealPath(link));
  for (const char* prefix : {"ttyUSB", "ttyACM"}) {
    for (const std::string& device : EntriesStartingWith("/dev", prefix)) {
      if (std::find(named.begin(), named.end(), device) == named.end()) devices.push_back(device);
    }
  }
  return devices;
}

DeviceAccess DeviceAccessOf(const std::string& path) {
  DeviceAccess access;
  struct stat device {};
  // When stat fails, known stays false and nothing else is filled in here.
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
  // The descriptor walk over all processes runs only when no lock names the device.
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

std::vector<PortHolder> LockHoldersIn(const std::vector<std::string>& lines,
                                      const struct stat& device) {
  std::vector<PortHolder> holders;
  for (const std::string& line : lines) {
    if (holders.size() >= kMostHolders) break;
    const std::optional<LockEntry> lock = ParseLockLine(line);
    // Lines of another form, locks without a positive pid and the calling process's own lock are
    // skipped.
    if (!lock || lock->pid <= 0 || lock->pid == getpid()) continue;
    // A flock belongs to the device file's inode, so the lock's device is the filesystem holding
    // that file (st_dev) with st_ino, not the device number st_rdev.
    if (lock->deviceMajor != major(device.st_dev) || lock->deviceMinor != minor(device.st_dev) ||
        lock->inode != device.st_ino) {
      continue;
    }
    // /proc/locks is read in pieces while other locks come and go, so one line may be read twice.
    const auto seen = [&lock](const PortHolder& holder) { return holder.pid == lock->pid; };
    if (std::any_of(holders.begin(), holders.end(), seen)) continue;
    holders.push_back(PortHolder{lock->pid, ProcessName(lock->pid)});
  }
  return holders;
}

std::optional<LockEntry> ParseLockLine(std::string_view line) {
  // "1: FLOCK  ADVISORY  WRITE 4711 00:19:12 0 EOF"; a lock waited for has "->" after the number.
  const std::vector<std::string> words = Words(line);
  // A waiter's line has "->" as its second word and is refused.
  if (words.size() < 6 || words[1] == "->") return std::nullopt;
  // The device as "major:minor:inode", major and minor in hex.
  const std::vector<std::string> parts = Fields(words[5], ':');
  if (parts.size() != 3) return std::nullopt;
  const std::optional<unsigned long> pid = WholeNumber(words[4], 10);
  // For the example line the pid is 4711, and 00:19:12 gives major 0, minor 0x19 = 25 and inode
  // 12, the inode read in decimal.
  const std::optional<unsigned long> deviceMajor = WholeNumber(parts[0], 16);
  const std::optional<unsigned long> deviceMinor = WholeNumber(parts[1], 16);
  const std::optional<unsigned long> inode = WholeNumber(parts[2], 10);
  if (!pid || !deviceMajor || !deviceMinor || !inode) return std::nullopt;
  LockEntry entry;
  entry.pid = static_cast<long>(*pid);
  entry.deviceMajor = static_cast<unsigned>(*deviceMajor);
  entry.deviceMinor = static_cast<unsigned>(*deviceMinor);
  entry.inode = *inode;
  return entry;
}

}  // namespace kestrani
