// A group of the system by its name (getgrnam_r: /etc/group, or whatever the system's name
// service holds), for the group a socket's file is given.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace kestrani {

// The group's id; nothing and the reason when there is no such group or the lookup failed.
std::optional<gid_t> GroupIdOf(const std::string& name, std::string& reason);

}  // namespace kestrani
