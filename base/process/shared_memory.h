#pragma once
// A named shared-memory segment mapped into this process: a file under the
// system name in the object directory of its owner (platform/object_home.h),
// where only that user and root can make one. The opener names the owner
// (its own user unless told otherwise).
//
// The segment's permission bits come from the caller, owner-only unless
// asked otherwise. Creation is exclusive: of several processes that open or
// create a missing segment at once exactly one reports created. An existing
// segment is used only when it is a regular file with one link, owned by
// the owner named, this user or root, and writable by nobody else beyond the
// caller's bits; it is mapped with its real size, whatever size the opener
// names.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/process/named_object.h"
#include "base/strings/string.h"

namespace base {

class shared_memory_t : public acquirable_t {
 public:
  enum open_mode_t : std::int32_t {
    mode_open_or_create = 0,
    mode_create = 1,
    mode_open_existing = 2,
  };
  static constexpr std::uint32_t owner_only = 0600;

  shared_memory_t();
  ~shared_memory_t() override;
  shared_memory_t(const shared_memory_t&) = delete;
  shared_memory_t& operator=(const shared_memory_t&) = delete;

  // Size counts only when the segment is created; size 0 for a mode that
  // may create is a programming error that ends the process. Creating a
  // segment that exists fails and removes the existing name, so a later
  // create can succeed (processes that map it keep their mapping).
  bool open(const system_object_name_t& name, std::int32_t mode, std::uint32_t size,
            std::uint32_t permissions = owner_only);
  bool open_or_create(const system_object_name_t& name, std::uint32_t size,
                      std::uint32_t permissions = owner_only) {
    return open(name, mode_open_or_create, size, permissions);
  }
  bool create(const system_object_name_t& name, std::uint32_t size,
              std::uint32_t permissions = owner_only) {
    return open(name, mode_create, size, permissions);
  }
  bool open_existing(const system_object_name_t& name) { return open(name, mode_open_existing, 0); }
  // Maps an existing segment for reading only: a segment that only its
  // owner may write (writing to the mapping is a fault).
  bool open_read_only(const system_object_name_t& name);
  // Sets the open segment's permission bits (its owner only).
  bool set_mode(std::uint32_t permissions);

  // Unmaps and closes; the segment stays in the system. Never fails.
  void close();

  bool is_open() const { return fd_ != -1 && mapping_ != nullptr; }
  void* data() const { return mapping_; }
  std::uint32_t size() const { return mapped_size_; }
  // Copies through the descriptor instead of the mapping: a segment that
  // another user may shrink is used this way, so a shrink makes a copy come
  // up short (false) instead of faulting. False past the mapped size too.
  bool read_at(std::uint32_t offset, void* out, std::uint32_t n) const;
  bool write_at(std::uint32_t offset, const void* in, std::uint32_t n);
  // The open segment's descriptor (-1 when closed), for locks on the file.
  int descriptor() const { return fd_; }
  // The last open created the segment.
  bool created() const { return created_; }
  // The uid that owns the open segment; -1 when it is not open.
  std::int64_t owner_uid() const;
  // Hands the open segment to another user (root only): the peer of a
  // process of another user can then open it, owner-only as before.
  bool give_to(std::uint32_t uid);
  // No error line when creating the segment fails.
  void set_quiet() { quiet_ = true; }
  const system_object_name_t& name() const { return name_; }
  const string_t& system_name() const { return system_name_; }

  // The segments of this object live among `uid`'s objects; kept over
  // close and later opens. Root reaches another user's through a checked
  // descriptor of the directory, and what it makes there it gives that user.
  void set_home(std::uint32_t uid) { home_uid_ = uid; }
  // The user among whose objects the segment lives.
  std::uint32_t home_uid() const;

  // Removes the name from the system (among this user's objects, or
  // `home_uid`'s); false when there was none.
  static bool unlink(const system_object_name_t& name);
  static bool unlink(const system_object_name_t& name, std::uint32_t home_uid);

 private:
  bool fail_open(bool remove_created);
  int open_file(int flags, unsigned mode);
  void remove_file();
  bool foreign_home() const;
  bool handing_over() const;
  int create_handed(unsigned mode, std::uint32_t size);
  void close_home();

  logger_t logger_;
  std::uint32_t mapped_size_ = 0;
  bool created_ = false;
  void* mapping_ = nullptr;
  bool quiet_ = false;
  system_object_name_t name_;
  string_t system_name_;
  string_t path_;
  std::int64_t home_uid_ = -1;
  int fd_ = -1;
  // Another user's object directory, held while a segment there opens.
  int dir_fd_ = -1;
};

}  // namespace base
