#pragma once
// Objects the calling runtime offers to this machine only: its in-process
// and inter-process object storages (never the network's), and the
// per-user keys they are found under.

#include <cstdint>

#include "rpc/core/except.h"
#include "rpc/core/unknown.h"

namespace quiver {

// An interface id's key for one user: its first word plus 1 and its second
// plus the user id, each wrapping.
inline guid_t per_user_key(const guid_t& iid, std::uint32_t user) {
  return guid_t{iid.first + 1, iid.second + user};
}

// Into both storages; true only when both take it. rpc errors pass through.
bool publish_locally(const guid_t& key, const guid_t& iid, i_unknown_t* object);
// Out of both.
void unpublish_locally(const guid_t& key);
// The in-process storage's object, else the inter-process one's (a proxy
// for another process's); empty without a runtime or an entry.
unknown_ref_t find_locally(const guid_t& key);

}  // namespace quiver
