#pragma once
// Prioritised send buffer of one peer link. Producers queue entries into 11
// queues (0 is served first); every send notification of the endpoint turns
// into one frame built from the queues in order within a byte budget. The
// newest entry of a non-zero tag replaces older queued ones, long entries
// are cut across frames, the block level grows while the link keeps getting
// faster, producers learn how many queues are open, and an optional rate
// limit pauses them. Received frames of the same link are taken apart into
// entries and handed to the owner as messages.
//
// Lives on its owner fiber as one of its message filters; the endpoint must
// outlive it. Time is read from the owner's scheduler clock.
//
// Frame: sections {u8 queue, varint32 L, L bytes}, queues ascending; a
// section holds the rest of a cut entry first, then entries {varint32 E,
// E bytes}, of which only the last may be cut.

#include <cstdint>

#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/packet_registry.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "fiber/retry_timer.h"
#include "net/framing/packet_endpoint.h"
#include "net/packet_msg.h"

namespace fiber {
class scheduler_t;
}

namespace tqnet {

class send_buffer_t;

// Base of the send buffer's own notices; member 0 is the buffer.
class send_buffer_msg_t : public fiber::message_t<send_buffer_msg_t> {
 public:
  static constexpr const char msg_name[] = "send_buffer_msg_t";
  explicit send_buffer_msg_t(send_buffer_t* from = nullptr) : buffer(from) {}
  send_buffer_t* buffer;
};

// Producers of queue q may feed while `open_queues` > q.
class block_limit_msg_t : public fiber::message_t<block_limit_msg_t, send_buffer_msg_t> {
 public:
  static constexpr const char msg_name[] = "block_limit_msg_t";
  block_limit_msg_t(send_buffer_t* from, std::uint32_t open) : message_t(from), open_queues(open) {}
  FIBER_MSG_FIELDS(buffer, open_queues)
  std::uint32_t open_queues;
};

struct send_queue_t {
  // Bytes of the front entry still to go after a cut (no header then).
  std::uint32_t continuation = 0;
  // Entries per tag now queued. 32 bits: a byte would wrap after 256
  // pushes of one tag and let a superseded entry through.
  std::uint32_t tag_counts[255] = {};
  // {u32 length LE, u8 tag, bytes} per entry.
  base::byte_buffer_t entries;
};

class send_buffer_t : public base::acquirable_t, public fiber::message_filter_t {
 public:
  static constexpr std::uint32_t queue_count = 11;
  static constexpr std::uint32_t level_count = 32;
  static constexpr std::uint32_t max_tag = 254;
  // No entry is longer; a received section may add its headers.
  static constexpr std::uint32_t max_entry_bytes = 1024 * 1024;
  static constexpr std::uint32_t max_section_bytes = max_entry_bytes + 64;
  static constexpr std::uint32_t rate_tick_ms = 500;

  // Must run on a fiber (the rate timer binds to it); `attach_now` makes it
  // the owner too.
  send_buffer_t(packet_endpoint_t* endpoint, bool attach_now);
  ~send_buffer_t() override;
  send_buffer_t(const send_buffer_t&) = delete;
  send_buffer_t& operator=(const send_buffer_t&) = delete;

  void attach();
  void detach();

  // False (nothing queued, logged) for a queue above 10, tag 255 or an
  // entry above max_entry_bytes. Tag 0 is never superseded.
  bool push_packet(const packet_t& packet, std::uint32_t queue, std::uint8_t tag);
  bool push_blob(const void* bytes, std::uint32_t length, std::uint32_t queue, std::uint8_t tag);

  // Writes everything queued, ignoring thresholds, rate and pause.
  void drain();
  void apply_block_limit();
  // The statistics mode its owner reads the figures in; kept for them.
  void set_mode(std::uint8_t mode, double factor);
  std::uint8_t mode() const { return mode_; }
  double mode_factor() const { return mode_factor_; }
  // Negative: automatic raising again, gives the current level; otherwise
  // fixes the level and gives the one before.
  std::uint32_t set_fixed_level(std::int32_t level);
  // Below 10 KiB/s switches the limit off.
  void set_rate_limit(double kib_per_second);
  // Received entries with this id are decoded and delivered through
  // `factory` (tag 0, the queue number as second word); `raw_copy` also
  // delivers them as blob_msg_t.
  void add_packet_type(std::uint8_t id, const base::prot::packet_factory_t& decoder,
                       packet_msg_factory_t factory, bool raw_copy);
  // Entries with this id are delivered as blob_msg_t again.
  void remove_packet_type(std::uint8_t id);

  std::uint32_t open_queue_count() const { return open_queues_; }
  std::uint32_t frame_budget() const { return frame_budget_; }
  std::uint32_t block_limit() const { return block_limit_; }
  std::uint32_t upper_threshold() const { return upper_threshold_; }
  std::uint32_t lower_threshold() const { return lower_threshold_; }
  double measured_throughput() const { return last_throughput_; }
  std::uint32_t level() const { return level_; }
  bool paused() const { return paused_; }
  bool rate_limited() const { return rate_limited_; }
  double rate() const { return rate_; }
  // Queued bytes of one queue, internal headers included.
  std::uint32_t queued_bytes(std::uint32_t queue) const { return queues_[queue].entries.size(); }
  // The receive path met a section or entry it refuses; the link is closed.
  bool receive_broken() const { return receive_broken_; }
  const fiber::retry_timer_t& rate_timer() const { return rate_timer_; }

  fiber::msg_ref_t filter(const fiber::msg_ref_t& msg) override;

 private:
  struct window_record_t {
    std::uint32_t time_ms;
    std::uint32_t bytes;
  };
  struct receive_factory_t {
    packet_msg_factory_t factory = nullptr;
    bool raw_copy = false;
  };

  std::uint64_t now_ms() const;
  bool check_push(std::uint32_t queue, std::uint8_t tag, std::uint64_t length);
  void after_push(std::uint32_t queue, std::uint8_t tag);
  void set_level(std::uint32_t level);
  void update_open_queues();
  bool any_queued() const;
  // Appends one section of `queue` to the frame within `budget`; gives the
  // entry bytes taken.
  std::uint32_t take_section(std::uint32_t queue, std::uint32_t budget);
  std::uint32_t fill_frame();
  void write_frame();
  void send_pass();
  void probe(std::uint32_t frame_size);
  void update_rate_window(std::uint32_t bytes);
  void rate_tick();
  fiber::msg_ref_t receive(const base::auto_blob_t& data);
  // Gives false when the input breaks the bounds (the link is then closed).
  bool split_sections();
  enum piece_t { piece_complete, piece_incomplete, piece_refused };
  // A varint32 length and that many bytes at `data`, within `bound`; a
  // refusal has closed the link.
  piece_t next_piece(const std::uint8_t* data, std::uint32_t available, std::uint32_t bound,
                     const char* what, std::uint32_t& length, std::uint32_t& header);
  bool decode_entries(fiber::msg_ref_t& head, fiber::msg_ref_t& tail);
  void refuse_input(const char* what, result_code_t code);
  void post_open_queues(std::uint32_t open);

  base::logger_t logger_;
  bool blocking_ = false;
  bool fixed_level_ = false;
  packet_endpoint_t* endpoint_;
  fiber::fiber_ref_t owner_;
  fiber::scheduler_t* scheduler_;
  base::prot::packet_registry_t registry_;
  send_queue_t queues_[queue_count];
  base::byte_buffer_t receive_streams_[queue_count];
  base::byte_buffer_t frame_;
  base::byte_buffer_t section_;
  base::byte_buffer_t input_;
  std::uint32_t block_limit_ = 8192;
  std::uint32_t lower_threshold_ = 0;
  std::uint32_t upper_threshold_ = 0;
  std::uint32_t open_queues_ = queue_count;
  std::uint32_t frame_budget_ = 4096;
  std::int32_t full_passes_ = -1;
  std::uint64_t probe_start_ms_ = 0;
  std::uint32_t level_ = 0;
  double best_throughput_[level_count] = {};
  double last_throughput_ = 0;
  std::uint64_t window_start_ms_ = 0;
  std::uint32_t window_bytes_ = 0;
  base::data::list_t<window_record_t> window_;
  double rate_ = 0;
  bool rate_limited_ = false;
  double rate_limit_ = 0;
  bool paused_ = false;
  bool receive_broken_ = false;
  std::uint8_t mode_ = 0;
  double mode_factor_ = 0;
  receive_factory_t factories_[256];
  fiber::retry_timer_t rate_timer_;
};

using send_buffer_ref_t = base::auto_acquire_t<send_buffer_t>;

}  // namespace tqnet
