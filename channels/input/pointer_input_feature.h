#pragma once
// The controlled side's receiver of pointer input in one session: points
// of the transmitted image mapped to the screen and injected in sequence
// order while remote input may act, status reports when pointer input
// stops or starts being applied, and the local cursor reported back at
// most once per report interval unless the idle flag changes.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "base/dispatch/dispatch_component.h"
#include "base/dispatch/sequenced_queue.h"
#include "base/logging/logger.h"
#include "channels/input/input_injector.h"
#include "channels/input/input_session.h"
#include "platform/input/local_input_monitor.h"
#include "protocol/channel/packet_link.h"
#include "protocol/peer/input_packets.h"

namespace app {

class pointer_input_feature_t : public base::dispatch_component_t,
                                public base::sequenced_sink_t,
                                public platform::i_local_input_listener_t {
 public:
  enum status_t : std::uint32_t {
    status_not_applied = 2,
    status_applied = 4,
    status_press_refused = 8,
  };
  static constexpr std::uint64_t report_interval_us = 8'000;

  // None of the pointers is owned; the monitor may be null (no cursor
  // reports then).
  pointer_input_feature_t(i_input_session_t* session, i_packet_link_t* channel,
                          input_injector_t* injector, platform::local_input_monitor_t* monitor,
                          base::event_dispatcher_t* dispatcher, base::wake_pipe_t* wake);

  // Switching input on ends the overlay.
  void set_input_enabled(bool enabled);
  // The "user_pointer" permission: while remote input may not act, the
  // peer's pointer shows as an overlay.
  void set_user_pointer(bool enabled);
  bool has_overlay();
  void reset_sequence(std::uint8_t next) { queue_.reset(next); }
  void add_pointer_filter(i_pointer_filter_t* filter) { injector_->add_pointer_filter(filter); }
  void remove_pointer_filter() { injector_->remove_pointer_filters(); }

  // Transmitted image to screen and back.
  screen_point_t to_screen(std::uint16_t x, std::uint16_t y);
  screen_point_t to_image(const screen_point_t& screen);

  void deliver(base::sequenced_queue_t* queue, const base::sequenced_item_ref_t& item) override;
  void generation_done(base::sequenced_queue_t*, std::uint8_t) override {}
  bool accept_reset(base::sequenced_queue_t*) override { return true; }
  void backlog_changed() override {}

  void activity_changed(const platform::point_t& pointer, bool idle) override;

  // A pointer event the application reported for the session: its two
  // values and the id of the peer it is meant for.
  struct pointer_event_t {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint32_t peer_id = 0;
    bool operator==(const pointer_event_t&) const = default;
  };
  static constexpr std::size_t max_pointer_events = 256;
  // Kept in the order given; beyond the bound the oldest go.
  void add_pointer_event(const pointer_event_t& event);
  std::vector<pointer_event_t> pointer_events();

 protected:
  void on_start() override;
  void on_stop() override;

 private:
  template <class packet_class_t>
  using binder_t = base::prot::member_packet_handler_t<packet_class_t, pointer_input_feature_t>;

  void on_pointer(const base::auto_acquire_t<pointer_packet_t>& packet);
  void on_motion(const base::auto_acquire_t<extended_pointer_packet_t>& packet);
  binder_t<pointer_packet_t> pointer_binder() {
    return binder_t<pointer_packet_t>(this, &pointer_input_feature_t::on_pointer);
  }
  binder_t<extended_pointer_packet_t> motion_binder() {
    return binder_t<extended_pointer_packet_t>(this, &pointer_input_feature_t::on_motion);
  }

  void handle_pointer(const pointer_packet_t& packet);
  void handle_motion(const extended_pointer_packet_t& packet);

  base::logger_t logger_;
  i_input_session_t* session_;
  i_packet_link_t* channel_;
  input_injector_t* injector_;
  platform::local_input_monitor_t* monitor_;
  std::atomic<bool> input_enabled_{false};
  std::atomic<bool> user_pointer_enabled_{false};
  std::mutex overlay_lock_;
  std::unique_ptr<i_user_pointer_overlay_t> overlay_;
  std::mutex events_lock_;
  std::deque<pointer_event_t> events_;  // under events_lock_
  // Packet path only.
  bool last_result_ = false;
  // Monitor thread only.
  std::uint64_t last_report_us_ = 0;
  bool reported_ = false;
  bool last_idle_ = false;
  base::sequenced_queue_t queue_;
};

}  // namespace app
