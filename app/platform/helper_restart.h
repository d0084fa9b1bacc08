#pragma once
// A remote restart through the privileged helper. With the system disk
// encrypted at rest the helper restarts only for a user name and password
// (which unlock the disk at boot); without encryption only without them.
// Every other combination, and a missing helper, gives false at once with
// nothing asked.

#include "base/strings/string.h"

namespace app {

// What a restart needs of the helper; a fake in tests.
class i_restart_helper_t {
 public:
  virtual ~i_restart_helper_t() = default;
  virtual bool installed() = 0;
  // Whether the system disk is encrypted at rest.
  virtual bool disk_encrypted() = 0;
  // True when the helper reports that it restarts the machine.
  virtual bool restart(const base::string_t& user, const base::string_t& password) = 0;
};

// A request counts as one with credentials only when both are given.
bool restart_with_helper(i_restart_helper_t& helper, const base::string_t& user,
                         const base::string_t& password);
bool restart_with_helper_plain(i_restart_helper_t& helper);

// The installed helper, through its client; the encryption state is asked
// once per process.
bool restart_with_helper(const base::string_t& user, const base::string_t& password);
bool restart_with_helper_plain();

}  // namespace app
