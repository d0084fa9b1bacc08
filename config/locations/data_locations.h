#pragma once
// Where the process keeps its files: the system data directory shared by
// the system-wide service and every user's processes, the per-user data
// directory, the incoming-files directory, the Desktop, the temporary
// directory and the directory of the log file. The set-up computes them
// once per process (the system-wide service again on every console-user
// change), creates them with fixed modes and creates the three shared files
// of the system data directory.
//
// The record is replaced as a whole: readers on any thread get a consistent
// copy of the texts, also while the set-up runs again on another thread.

#include <cstdint>

#include "base/strings/string.h"
#include "config/locations/data_locations_paths.h"
#include "config/store/app_interfaces.h"

namespace app {

// The home of the process's user; for a root process the home of the
// console user, empty when nobody is at the console or the user is unknown.
base::string_t home_dir();

// "<prefix>-<random 64 bits in upper-case hex>-<suffix>".
base::string_t make_unique_name(const base::string_t& prefix, const base::string_t& suffix);

namespace data_locations {

// Fills the record for the process role. `failure_name` receives
// "user_data_dir" or "sys_data_dir" when it fails. `uses_system_install`:
// the files of the system data directory belong to a system-wide
// installation (the system-wide service, or a process attached to its
// namespace); without it they are created in the user's own directory.
// A root process other than the system-wide service uses root's own home
// while another user sits at the console: what it made in that user's home
// would be root's there.
bool setup(const prog_mode_t& role, base::string_t& failure_name, bool uses_system_install);

// The per-user data directory a user with this home has.
base::string_t user_data_dir_for_home(const base::string_t& home);

// Copies of the texts of the record; empty before a successful set-up.
base::string_t system_data_dir();
base::string_t user_data_dir();
base::string_t incoming_dir();
base::string_t desktop_dir();
base::string_t temp_dir();
bool setup_done();
// The directory of the log file, chosen on the first call and kept for the
// life of the process. When no usable directory exists the process ends
// after "Error: can't create trace file at %s" went to the system log.
// Without /var/log a root process falls back to root's own home, never to
// another console user's.
base::string_t trace_dir();

// dir/name/sub below each directory (empty parts skipped). All but
// trace_path give the empty text before a successful set-up.
// user_data_path and incoming_path with a sub name create dir/name first.
base::string_t user_data_path(const base::string_t& name = base::string_t(),
                              const base::string_t& sub = base::string_t());
base::string_t system_data_path(const base::string_t& name = base::string_t(),
                                const base::string_t& sub = base::string_t());
base::string_t incoming_path(const base::string_t& name = base::string_t(),
                             const base::string_t& sub = base::string_t());
base::string_t desktop_path(const base::string_t& name = base::string_t(),
                            const base::string_t& sub = base::string_t());
base::string_t temp_path(const base::string_t& name = base::string_t(),
                         const base::string_t& sub = base::string_t());
base::string_t trace_path(const base::string_t& name = base::string_t(),
                          const base::string_t& sub = base::string_t());

// "Korvane" in the user data directory, created when missing.
base::string_t recordings_dir();
// "recordings" in the system data directory, created when missing.
base::string_t system_recordings_dir();

inline base::string_t join(const base::string_t& dir, const base::string_t& name,
                           const base::string_t& sub = base::string_t()) {
  return path_join(dir, name, sub);
}

// Back to the empty record and no trace directory (tests only).
void reset();

}  // namespace data_locations

}  // namespace app
