// A local socket to listen on: a Unix stream socket at a path, its file in mode 0660 and of a
// group, so that the file is the access control of its clients (its owner and the group's
// members may connect, no one else).
//
// OpenLocalListener checks the path (at most kMostLocalPathBytes, its folder there), looks up
// the group, frees the path (socket_path.h: a leftover socket is replaced, one in use or a file
// that is no socket is refused), binds under a umask that leaves nothing beyond the owner, gives
// the file its group and then its mode, so that no moment exists in which others could connect,
// and listens. The LocalListener removes the file when it is closed or goes, as long as the file
// at the path is still the socket it made.
#pragma once

#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <memory>
#include <string>

namespace kestrani {

using LocalSocket = boost::asio::local::stream_protocol::socket;
using LocalAcceptor = boost::asio::local::stream_protocol::acceptor;

constexpr mode_t kLocalSocketMode = 0660;

// Why a local socket could not be had: "cannot listen on unix:PATH: WHY", and whether that is
// only that the path's folder does not exist.
struct LocalSocketError {
  std::string reason;
  bool noFolder = false;
};

class LocalListener {
 public:
  // The acceptor bound at path, whose file is the one of device and inode.
  LocalListener(LocalAcceptor acceptor, std::string path, dev_t device, ino_t inode);
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  LocalAcceptor& Acceptor() { return acceptor_; }
  const std::string& Path() const { return path_; }
  // Closes the socket and removes its file; once.
  void Close();

 private:
  LocalAcceptor acceptor_;
  std::string path_;
  dev_t device_;
  ino_t inode_;
  bool closed_ = false;
};

// A listening local socket at path whose file has the group; nothing and why not when it cannot
// be had.
std::unique_ptr<LocalListener> OpenLocalListener(boost::asio::io_context& loop,
                                                 const std::string& path, const std::string& group,
                                                 LocalSocketError& error);

// "unix:/run/kestrani/kestranid.sock", made safe for the log.
std::string LocalEndpointText(const std::string& path);

}  // namespace kestrani
