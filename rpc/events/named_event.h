#pragma once
// An event that every process opening the same name reaches: one FIFO in a
// private directory among the user's objects (or, for root, among another
// user's, handed to that user). A
// signal drains one pending byte and writes one, so signals given while
// nobody waits coalesce.

#include "base/logging/logger.h"
#include "rpc/core/event.h"

namespace quiver {

class named_event_t final : public object_t<i_named_event_t> {
 public:
  named_event_t();
  ~named_event_t() override;

  i_unknown_t* query_interface(const guid_t& id) override {
    return answer_event<named_event_t, i_named_event_t, i_event_t, i_waitable_t>(this, id);
  }
  std::int32_t fd() override { return read_fd_; }
  void reset() override;
  bool is_open() override { return read_fd_ >= 0 && write_fd_ >= 0; }
  // e_fail on a closed event; resource_error when the write fails.
  void signal() override;
  bool open(const base::string_t& name) override;
  bool open_among(const base::string_t& name, std::uint32_t home_uid) override;
  void close() override;

  // The FIFO's path for a name: <tmp>/<prefix>_gevt_<uid>/<prefix>_gevt_<name>.
  static base::string_t fifo_path(const base::string_t& name);

 private:
  bool open_in(int dir, const base::string_t& file, std::uint32_t home_uid);

  base::logger_t logger_;
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace quiver
