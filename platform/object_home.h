#pragma once
// Where the named objects of one user live: the segments of shared memory,
// the FIFOs of events and the sockets processes meet through. Only that user
// (and root) can make an entry there, so nobody else can take a name first
// or plant an object under it.
//
// Root's directory is /run/korvane (0755: the other users open what root
// made for them in it). Another user's is "korvane" (0700) in the runtime
// directory the login manager made for it, /run/user/<uid>; without one it
// is /tmp/korvane-<uid>, which another user could make first: unless it is
// the user's own and 0700 it is refused, never used.

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct object_home_t {
  // Empty when there is none to use; `problem` then says why.
  std::string path;
  std::string problem;
};

// The directory of `uid`'s objects. The process's own is made when it is
// missing; another user's is only looked up.
object_home_t object_home(std::uint32_t uid);

// The directory `name` (0700, made when missing) in the process's own object
// directory, for files of its own beside its objects.
object_home_t private_object_directory(const std::string& name);

// A descriptor (O_CLOEXEC) of `uid`'s object directory, checked through the
// descriptor itself: root acts in another user's directory only through it,
// so that user swapping the directory for a link between the check and the
// use moves nothing of root's elsewhere. -1, with `problem`, when there is
// none to use.
int open_object_home(std::uint32_t uid, std::string& problem);

// The same for the directory `name` in it (0700, `uid`'s; made when missing
// and handed to `uid` when root makes it).
int open_private_object_directory(std::uint32_t uid, const std::string& name, std::string& problem);

// Root's way to make an entry among another user's objects that nobody sees
// as root's: `make` makes it in `dir` under the temporary name it is given
// and returns a descriptor of it (or -1); it is handed to `uid` and then
// moved under `name`, unless that exists (then -1 with EEXIST). The
// descriptor, or -1 with errno.
int make_handed_entry(int dir, const std::string& name, std::uint32_t uid, bool directory,
                      const std::function<int(int dir, const char* temp)>& make);

}  // namespace platform
