#include "gateway/listener/local_listener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "gateway/common/printable_text.h"
#include "gateway/config/config.h"
#include "gateway/listener/group_id.h"
#include "gateway/listener/socket_path.h"

namespace kestrani {

namespace {

using LocalEndpoint = boost::asio::local::stream_protocol::endpoint;

// The umask of the bind: the socket's file is made for its owner alone.
constexpr mode_t kOwnerOnlyMask = 0177;

// The process's umask for as long as it lives. The umask is the process's: the bind is brief,
// and a file another thread makes meanwhile is only made more private.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : before_(umask(mask)) {}
  ~UmaskScope() { umask(before_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t before_;
};

std::string ErrorText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

std::optional<LocalEndpoint> EndpointOf(const std::string& path) {
  if (path.size() > kMostLocalPathBytes) return std::nullopt;
  try {
    return LocalEndpoint(path);
  } catch (const boost::system::system_error&) {
    return std::nullopt;  // too long for the system's sockaddr_un
  }
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool FolderMissing(const std::string& folder) {
  struct stat status {};
  return stat(folder.c_str(), &status) != 0 && errno == ENOENT;
}

// The acceptor bound at the endpoint, its file for the owner alone; nothing and why not.
std::unique_ptr<LocalListener> Bind(boost::asio::io_context& loop, const LocalEndpoint& endpoint,
                                    const std::string& path, std::string& why) {
  LocalAcceptor acceptor(loop);
  boost::system::error_code code;
  acceptor.open(endpoint.protocol(), code);
  if (!code) {
    const UmaskScope ownerOnly(kOwnerOnlyMask);
    acceptor.bind(endpoint, code);
  }
  if (code) {
    why = code.message();
    return nullptr;
  }
  struct stat made {};
  if (lstat(path.c_str(), &made) != 0) {
    why = "cannot look at the socket just made: " + ErrorText(errno);
    return nullptr;
  }
  return std::make_unique<LocalListener>(std::move(acceptor), path, made.st_dev, made.st_ino);
}

// The group, then the mode, then the listen; false and why not.
bool Own(LocalListener& listener, gid_t group, const std::string& groupName, std::string& why) {
  const char* path = listener.Path().c_str();
  if (lchown(path, static_cast<uid_t>(-1), group) != 0) {
    why = "cannot give it the group " + PrintableAscii(groupName) + ": " + ErrorText(errno);
    return false;
  }
  if (chmod(path, kLocalSocketMode) != 0) {
    why = "cannot give it the mode 0660: " + ErrorText(errno);
    return false;
  }
  boost::system::error_code code;
  listener.Acceptor().listen(boost::asio::socket_base::max_listen_connections, code);
  if (code) why = code.message();
  return !code;
}

}  // namespace

LocalListener::LocalListener(LocalAcceptor acceptor, std::string path, dev_t device, ino_t inode)
    : acceptor_(std::move(acceptor)), path_(std::move(path)), device_(device), inode_(inode) {}

LocalListener::~LocalListener() {
  Close();
}

void LocalListener::Close() {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  struct stat now {};
  if (lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) {
    unlink(path_.c_str());
  }
}

std::unique_ptr<LocalListener> OpenLocalListener(boost::asio::io_context& loop,
                                                 const std::string& path, const std::string& group,
                                                 LocalSocketError& error) {
  std::string why;
  const auto failed = [&] {
    error.reason = "cannot listen on " + LocalEndpointText(path) + ": " + why;
    return nullptr;
  };
  const std::optional<LocalEndpoint> endpoint = EndpointOf(path);
  if (!endpoint) {
    why = "a socket's path has at most " + std::to_string(kMostLocalPathBytes) + " bytes";
    return failed();
  }
  const std::string folder = FolderOf(path);
  if (FolderMissing(folder)) {
    error.noFolder = true;
    why = "its folder " + PrintableAscii(folder) + " does not exist";
    return failed();
  }
  const std::optional<gid_t> groupId = GroupIdOf(group, why);
  if (!groupId || !FreeSocketPath(path, why)) return failed();
  std::unique_ptr<LocalListener> listener = Bind(loop, *endpoint, path, why);
  if (!listener || !Own(*listener, *groupId, group, why)) return failed();
  return listener;
}

std::string LocalEndpointText(const std::string& path) {
  return "unix:" + PrintableAscii(path);
}

}  // namespace kestrani
