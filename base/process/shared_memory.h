#pragma once
// A named POSIX shared-memory segment mapped into this process.
//
// The segment's permission bits come from the caller, owner-only unless
// asked otherwise. Creation is exclusive: of several processes that open or
// create a missing segment at once exactly one reports created. An existing
// segment is mapped with its real size, whatever size the opener names.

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

  // Removes the name from the system; false when there was none.
  static bool unlink(const system_object_name_t& name);

 private:
  bool fail_open(bool remove_created);

  logger_t logger_;
  std::uint32_t mapped_size_ = 0;
  bool created_ = false;
  void* mapping_ = nullptr;
  bool quiet_ = false;
  system_object_name_t name_;
  string_t system_name_;
  int fd_ = -1;
};

}  // namespace base
