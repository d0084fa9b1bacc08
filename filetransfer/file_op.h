#pragma once
// The status record of one file operation (receive, send, delete) and the
// list an endpoint files its records in, which tells its listeners.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "base/time/clock.h"
#include "protocol/records/file_info.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace app {

class file_op_t : public base::acquirable_t {
 public:
  enum kind_t : std::uint32_t { kind_none = 0, kind_receive = 1, kind_send = 2, kind_delete = 3 };
  // 0 created, 1 asking for the entry list, 2 running, 3 waiting for a
  // decision, 4 to 6 ended.
  enum state_t : std::uint8_t { state_waiting_decision = 3 };
  enum presence_bit_t : std::uint32_t {
    has_current = 0x02,
    has_target = 0x04,
    has_first = 0x10,
    has_last = 0x20,
  };
  // Records that come from the peer are shown under their id plus this.
  static constexpr std::int32_t peer_id_offset = 1000000;
  // Progress reaches listeners at most once per this much running time.
  static constexpr std::int64_t progress_interval_ms = 100;

  explicit file_op_t(std::uint32_t kind = kind_none);
  file_op_t(const file_op_t& other);
  file_op_t& operator=(const file_op_t& other) = delete;

  std::int32_t id() const { return id_; }
  void set_id(std::int32_t id) { id_ = id; }
  void offset_id() { id_ += peer_id_offset; }
  std::uint32_t kind() const { return kind_; }
  std::uint8_t state() const { return state_; }
  // Any state but the decision wait drops `current` and `target`.
  void set_state(std::uint8_t state);
  bool local_only() const { return local_only_; }
  void set_local_only(bool value) { local_only_ = value; }

  std::uint64_t total_bytes = 0;
  std::uint64_t done_bytes = 0;
  std::uint32_t files = 0;
  std::uint32_t folders = 0;
  std::uint32_t done_count = 0;
  std::uint32_t failed_count = 0;
  std::int32_t error = 0;

  std::uint32_t elapsed_ms() const { return elapsed_ms_; }
  const file_info_t* current() const { return current_.get(); }
  const file_info_t* target() const { return target_.get(); }
  const file_info_t* first() const { return first_.get(); }
  const file_info_t* last() const { return last_.get(); }
  // A copy as `current`; state 3.
  void set_current(const file_info_t& entry);
  // A copy as `current` and, as `target`, the local entry at `local_path`
  // (only its name when it cannot be filled); state 3.
  void set_current_and_target(const file_info_t& entry, const base::string_t& local_path);
  void set_first(const file_info_t& entry) { first_ = std::make_unique<file_info_t>(entry); }
  void set_last(const file_info_t& entry) { last_ = std::make_unique<file_info_t>(entry); }

  const base::string_t& path_text() const { return path_text_; }
  // Without surrounding blanks, line breaks, quotes or trailing separators;
  // "\" become "/".
  void set_path_text(const base::string_t& text);

  // Runs only while the operation runs: paused time never counts.
  base::scaled_clock_t& clock() { return clock_; }
  void pause_clock() { clock_.pause(); }
  void resume_clock() { clock_.resume(); }
  void stamp_elapsed();
  // True, and the clock position is stamped, when at least the progress
  // interval of running time passed since the last stamp.
  bool progress_due();

  double fraction_done() const;
  struct rate_t {
    double bytes_per_second;
    double seconds;
  };
  rate_t rate() const;

  void write(base::prot::data_writer_t& writer) const;
  // False, with the record untouched, when the bytes end early or an entry's
  // name holds a NUL. Kind 1 reads
  // as 2 and 2 as 1 (the peer's receive is a send here); other unknown
  // kinds keep the record's own.
  bool read(base::prot::data_reader_t& reader);

 private:
  std::int32_t id_ = -1;
  std::uint32_t kind_;
  std::uint8_t state_ = 0;
  std::uint32_t elapsed_ms_ = 0;
  std::unique_ptr<file_info_t> current_;
  std::unique_ptr<file_info_t> target_;
  std::unique_ptr<file_info_t> first_;
  std::unique_ptr<file_info_t> last_;
  base::scaled_clock_t clock_{true};
  base::string_t path_text_;
  bool local_only_ = false;
};

using file_op_ref_t = base::auto_acquire_t<file_op_t>;

class file_op_listener_t {
 public:
  virtual ~file_op_listener_t() = default;
  virtual void on_file_op_event(std::uint32_t event, const file_op_ref_t& record) = 0;
};

class file_op_list_t {
 public:
  file_op_list_t();
  ~file_op_list_t();
  file_op_list_t(const file_op_list_t&) = delete;
  file_op_list_t& operator=(const file_op_list_t&) = delete;

  // Once per listener however often it is added.
  void add_listener(file_op_listener_t* listener);
  void remove_listener(file_op_listener_t* listener);
  std::vector<file_op_ref_t> snapshot();
  // Listeners run in registration order with the list's mutex held and may
  // call back into the list on this thread.
  void notify(std::uint32_t event, const file_op_ref_t& record);
  // Replaces every record of that id and gives true; appends and gives
  // false when none has it.
  bool update(const file_op_ref_t& record);

 private:
  base::logger_t logger_;
  base::mutex_t mutex_;
  std::vector<file_op_listener_t*> listeners_;
  std::vector<file_op_ref_t> records_;
};

}  // namespace app
