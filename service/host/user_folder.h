#pragma once
// A folder a session writes into for its user, made the safe way however
// the service runs: walked one name at a time from "/" without following a
// link, each existing step owned by root or the user, each missing one made
// 0700 and handed to the user. A link or another user's folder on the way
// stops the walk, so a root service never writes where somebody else led it.

#include <sys/types.h>

#include <string>

namespace app {

// True when `path` (absolute) is, or has been made, a folder of `uid`;
// false with `error` set otherwise. Missing folders get `gid` too (-1: the
// creating process's group).
bool make_user_folder(const std::string& path, uid_t uid, gid_t gid, std::string& error);

}  // namespace app
