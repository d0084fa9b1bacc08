#pragma once
// Handles of the system's processes, as the IPC namespace, the service and
// the packets carry them: a process id and a second word, which is 0 for
// every handle this platform creates (it still travels in packets and
// names).

#include <cstdint>

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace base {

struct upid_t {
  std::uint32_t pid = 0;
  std::uint64_t word = 0;

  upid_t() = default;
  explicit upid_t(std::uint32_t process_id) : pid(process_id) {}
  upid_t(std::uint32_t process_id, std::uint64_t second_word)
      : pid(process_id), word(second_word) {}

  bool is_valid() const { return pid != 0 || word != 0; }
  // The process exists (also when it belongs to another user) and has not
  // ended: a child that ended and was not yet waited for counts as gone.
  bool is_alive() const;
  // SIGKILL when forced, else SIGTERM; false without a pid or when the
  // signal cannot be sent.
  bool terminate(bool force) const;
  // The console user's uid: on this platform every process counts as the
  // console user's.
  std::uint32_t user_id() const;

  void read(prot::data_reader_t& reader) { reader.read_upid(*this); }
  void write(prot::data_writer_t& writer) const { writer.write_upid(*this); }

  friend bool operator==(const upid_t& a, const upid_t& b) {
    return a.pid == b.pid && a.word == b.word;
  }
};

// The uid of the console user, whatever the pid.
std::uint32_t process_user_id(std::uint32_t pid);

std::uint32_t current_pid();

}  // namespace base
