#pragma once
// The queue in shared memory that carries call records to one receiving
// apartment: a 20-byte control block, a data segment per generation that
// grows to need and shrinks after its windows, and a backup file for the
// records a closing sender leaves unread in a new generation. Every offset
// and length read from shared memory is checked; a bad one closes the
// mailbox instead of reading or writing out of bounds. The lock is the
// kernel's, so no process's memory holds it.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/process/process_lock.h"
#include "base/process/shared_memory.h"
#include "base/time/clock.h"
#include "rpc/core/rpc_address.h"

namespace quiver {

// The control block, in native byte order.
struct mailbox_control_t {
  std::uint32_t generation;
  std::uint32_t size;
  std::uint32_t read_offset;
  std::uint32_t write_offset;
  std::uint8_t carried;
  std::uint8_t backup;
  std::uint8_t zero[2];
};
static_assert(sizeof(mailbox_control_t) == 20);

class rpc_mailbox_t {
 public:
  static constexpr std::uint32_t initial_size = 16000;
  static constexpr std::int64_t shrink_interval_us = 2000;
  // One record may not be larger than this.
  static constexpr std::uint32_t max_record = 64u << 20;

  // resource_error when the mailbox lock cannot be opened. The objects live
  // among `home_uid`'s (another user's: root only, and given to that user).
  rpc_mailbox_t(std::uint32_t flags, const rpc_address_t& receiver, std::uint32_t ipc_scope,
                std::uint32_t home_uid);
  // Among this user's objects.
  rpc_mailbox_t(std::uint32_t flags, const rpc_address_t& receiver, std::uint32_t ipc_scope);
  ~rpc_mailbox_t();
  rpc_mailbox_t(const rpc_mailbox_t&) = delete;
  rpc_mailbox_t& operator=(const rpc_mailbox_t&) = delete;

  // Receiver: makes (or remakes) the mailbox.
  void create();
  // Sender: rpc_e_disconnected when no receiver made it.
  void open();
  void write(const base::auto_blob_t& bytes);
  // False when nothing waits.
  bool read(base::auto_blob_t& buffer);
  void close(bool discard);
  bool is_open() const { return open_; }

  // For tests.
  mailbox_control_t control();
  const base::string_t& queue_name() const { return queue_name_; }
  base::string_t segment_name(std::uint32_t generation) const;
  base::string_t backup_path(std::uint32_t generation) const;

 private:
  class guard_t;
  // The control block is copied once per operation, checked, used and
  // stored back whole: another process may change the shared copy at any
  // time, so no decision reads it twice.
  // The segments are read and written through their descriptors, never
  // their mappings: another user's process may shrink them at any time.
  // False when the control block cannot be read whole.
  bool fetch(mailbox_control_t& c) const;
  mailbox_control_t load();
  void store(const mailbox_control_t& c);
  void get(std::uint32_t offset, void* out, std::uint32_t n);
  void put(std::uint32_t offset, const void* in, std::uint32_t n);
  // The offsets of the copy, checked against the mapping.
  void validate(const mailbox_control_t& c);
  [[noreturn]] void broken(const char* what);
  // Null when the segment cannot be made, or does not exist at that size.
  std::unique_ptr<base::shared_memory_t> open_segment(std::uint32_t generation, std::uint32_t size,
                                                      bool fresh);
  bool follow(mailbox_control_t& c);
  void replace_segment(mailbox_control_t& c, std::uint32_t new_size, std::uint32_t pending,
                       bool carried);
  void shrink(mailbox_control_t& c, bool changed);
  void save_backup();
  // The backup file of a generation, opened with `flags` (or removed).
  int backup_file(std::uint32_t generation, int flags, bool remove);
  // Whether the copy changed.
  bool restore(mailbox_control_t& c);

  base::logger_t logger_;
  bool open_ = false;
  bool owner_ = false;
  std::unique_ptr<base::stopwatch_t> shrink_watch_;
  std::uint32_t high_water_ = initial_size;
  base::process_lock_t mutex_;
  base::shared_memory_t control_;
  std::unique_ptr<base::shared_memory_t> segment_;
  std::uint32_t generation_seen_ = 0;
  std::uint32_t size_seen_ = 0;
  base::string_t mutex_name_;
  base::string_t control_name_;
  base::string_t queue_name_;
  std::uint32_t ipc_scope_;
  std::uint32_t home_uid_;
};

}  // namespace quiver
