#pragma once
// The controlling side's receiver of the remote screen. Image packets and
// cursor shapes come in two streams ordered by frame number; tile slices
// are decoded into the renderer's planes, the changed 16 x 16 cells marked
// and each finished frame committed and presented, at most one present in
// flight. A frame that carried a stream control is never presented. A
// monitor list builds a new renderer; a change of presentation rebuilds it
// through a restart of the image stream. Past 10 waiting packets the image
// stream counts as congested, until it is down to 1. Past its bound the
// image stream drops what waits, asks the peer for a new picture and takes
// nothing but the sizes until the peer's restart; a cursor stream past its
// bound starts again at the next shape. It also follows the remote cursor
// and focus across monitors and takes screenshots.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/dispatch/sequenced_queue.h"
#include "base/logging/logger.h"
#include "base/sync/mutex.h"
#include "base/sync/spinlock.h"
#include "imaging/cursor/cursor_cache.h"
#include "imaging/remote/remote_image_parts.h"
#include "imaging/remote/session_window.h"
#include "imaging/remote/slice_claims.h"
#include "imaging/remote/slice_decode_pool.h"

namespace imaging {

// The view-mode setting's values 0, 1, 2, 3 are the scale modes 0, 2, 1, 3;
// any other value is 2.
view_scale_mode_t view_mode_from_setting(std::int64_t value);

class remote_image_t : public base::sequenced_sink_t {
 public:
  // Attempts at setting up a viewport before the component gives up on it.
  static constexpr int viewport_setup_tries = 3;
  // The largest picture side a peer may announce.
  static constexpr std::int32_t max_picture_side = 16384;
  // The most monitors a peer's list may name (one viewport each).
  static constexpr std::uint32_t max_monitors = 16;
  // The pixels of all viewports together: sixteen 4K screens, or one
  // picture of 16384 x 8192.
  static constexpr std::int64_t max_viewport_pixels = std::int64_t{1} << 27;
  // What the image stream holds undelivered at most: a 4K frame is some 45
  // slices, and even a frame of incompressible 4K pictures some 35 MB, of
  // which a paced peer has one or two on the way.
  static constexpr std::uint32_t max_image_backlog_items = 2048;
  static constexpr std::uint64_t max_image_backlog_bytes = std::uint64_t{256} << 20;
  // Shapes are numbered one by one and sent in order: none wait in a
  // session that runs well.
  static constexpr std::uint32_t max_cursor_backlog_items = 64;

  // With `decode_threads`, the slices of a frame decode on that many
  // threads at once; without, one after the other on the stream's thread.
  remote_image_t(base::event_dispatcher_t* dispatcher, i_remote_image_host_t* host,
                 i_slice_decoder_t* decoder, renderer_maker_t make_renderer, bool fullscreen,
                 bool present_inline, std::uint32_t decode_threads = 0);
  ~remote_image_t() override;

  // Before start; not owned. Without one nothing is shown of the panel's
  // own steps.
  void set_session_window(i_session_window_t* window) {
    window_ = window != nullptr ? window : &no_window_;
  }
  // The session's window is the active one.
  bool is_view_active() { return window_->is_window_active(); }
  // The peer's highlight (0x0d), handed to the window at once.
  void set_highlight(bool present, const base::rect_t& area) {
    window_->set_highlight(present, area);
  }

  // On the control thread.
  void start();
  void stop();

  // The session's packet handlers: image-stream packets (direct delivery
  // allowed) and cursor shapes (always through the worker).
  void push_image_packet(const image_packet_ref_t& packet);
  void push_cursor_packet(const image_packet_ref_t& packet);
  void restart_streams();

  // Tests lower the bound on all viewports' pixels.
  void set_viewport_pixel_limit(std::int64_t pixels) { viewport_pixel_limit_ = pixels; }
  // Tests lower the image stream's bound.
  void set_image_backlog_limit(std::uint32_t items, std::uint64_t bytes);
  // Packets waiting in each stream, and the image stream's bytes.
  std::uint32_t image_backlog() { return image_stream_.backlog(); }
  std::uint64_t image_backlog_bytes() { return image_stream_.backlog_bytes(); }
  std::uint32_t cursor_backlog() { return cursor_stream_.backlog(); }

  bool set_fullscreen(bool want);
  bool is_fullscreen() const { return fullscreen_; }
  bool is_congested() const { return congested_; }
  void set_view_mode(view_scale_mode_t mode);
  view_scale_mode_t view_mode() const { return view_mode_; }
  // The user's choice of monitor: the peer hears of it unless this is a playback.
  void select_monitor(std::uint32_t index);
  std::uint32_t selected_monitor() const { return selected_monitor_; }
  // Redraws every viewport from the decoder's tiles.
  void set_night_mode(bool on);
  bool monitor_flag(std::uint32_t index);
  void set_monitor_flag(std::uint32_t index, bool on);
  void request_screenshot() { screenshot_wanted_ = true; }
  screen_renderer_ref_t renderer() const;
  // False after a viewport could not be set up within the tries.
  bool healthy() const { return !failed_; }

  // Remote cursor position (relative to the monitor shown) and state byte.
  void on_cursor_position(std::int32_t x, std::int32_t y, std::uint8_t state);
  // 0 never, 1 always, 2 while the position packets carry a zero state byte.
  void set_show_remote_cursor_option(std::uint32_t option);
  // Local pointer input went to the peer.
  void on_local_input();
  // The session's input permission: only while it is allowed does the view's
  // pointer wear the remote cursor's shape.
  void set_input_allowed(bool on);
  // The address-book picture of the monitor shown, 420 x 300.
  bool write_thumbnail(const std::string& path);
  void set_follow_remote_cursor(bool on) { follow_cursor_ = on; }
  void set_follow_remote_focus(bool on) { follow_focus_ = on; }
  // Milliseconds each; setting them restarts the three watches.
  void set_monitor_switch_timeouts(std::uint64_t switch_ms, std::uint64_t mouse_ms,
                                   std::uint64_t focus_ms);
  // Switch, mouse and focus time-outs in milliseconds.
  std::array<std::uint64_t, 3> monitor_switch_timeouts() const {
    return {switch_timeout_ms_.load(), mouse_timeout_ms_.load(), focus_timeout_ms_.load()};
  }
  void focus_changed(std::uint32_t monitor);

  // The last screenshot's path (empty when none was written).
  std::string last_screenshot() const;

  // The sink of both streams.
  void deliver(base::sequenced_queue_t* queue, const base::sequenced_item_ref_t& item) override;
  void generation_done(base::sequenced_queue_t* queue, std::uint8_t generation) override;
  bool accept_reset(base::sequenced_queue_t* queue) override;
  void backlog_changed() override;
  void backlog_dropped(base::sequenced_queue_t* queue) override;

 private:
  // While the image stream waits for the peer's restart: true when the
  // packet was taken here, not pushed.
  bool hold_for_restart(const image_packet_ref_t& packet);
  void await_restart();
  void deliver_image(image_packet_t& packet);
  void deliver_cursor(image_packet_t& packet);
  void decode_tiles(const image_packet_ref_t& packet);
  void decode_slice(screen_renderer_t& renderer, image_packet_t& packet);
  // In the stream's deliveries, before the decoder's state is used or
  // changed whole.
  void finish_decoding();
  void frame_step();
  void present(std::uint32_t viewport);
  void queue_present(std::uint32_t viewport);
  void presenter_loop();
  void redraw_all(screen_renderer_t& renderer);
  void apply_monitor_list(const image_packet_t& packet);
  void apply_image_size(const image_packet_t& packet);
  bool setup_viewport(std::uint32_t viewport, base::extent_t size);
  screen_renderer_ref_t build_renderer(bool fullscreen, std::uint32_t count);
  void set_renderer(const screen_renderer_ref_t& renderer);
  void take_screenshot(screen_renderer_t& renderer);
  void follow_cursor(base::point_t point);
  void show_monitor(screen_renderer_t& renderer, std::uint32_t monitor);
  static std::uint64_t now_ms();
  void show_cursor_shape(const cursor_ref_t& shape);
  // The renderer draws the remote cursor: the option shows it and a
  // position placed it.
  bool remote_cursor_live() const;

  base::logger_t log_;
  i_remote_image_host_t* host_;
  no_session_window_t no_window_;
  i_session_window_t* window_ = &no_window_;
  // The next monitor list is announced to the window: at start and after
  // a restart of our own, not after the peer's.
  std::atomic<bool> announce_monitors_{true};
  // Set by an announced list, cleared by the present that follows it.
  std::atomic<bool> select_marked_{false};
  i_slice_decoder_t* decoder_;
  renderer_maker_t make_renderer_;
  base::wake_pipe_t image_wake_;
  base::wake_pipe_t cursor_wake_;
  base::sequenced_queue_t image_stream_;
  base::sequenced_queue_t cursor_stream_;

  base::mutex_t present_lock_;
  base::mutex_t tile_lock_;
  std::vector<image_packet_ref_t> received_tiles_;
  mutable base::spinlock_t renderer_lock_;
  screen_renderer_ref_t renderer_;
  cursor_picture_ref_t cursor_;
  cursor_cache_t cursor_cache_;

  // The presenter and its credit: one present in flight.
  bool present_inline_;
  std::mutex presenter_mutex_;
  std::condition_variable presenter_wake_;
  std::deque<std::uint32_t> presents_;
  bool credit_ = true;
  bool presenter_quit_ = false;
  std::thread presenter_;

  std::atomic<bool> stopping_{true};
  std::atomic<bool> redraw_wanted_{false};
  std::atomic<bool> screenshot_wanted_{false};
  std::atomic<bool> first_shown_{false};
  std::atomic<bool> failed_{false};
  bool fullscreen_;
  bool switch_pending_ = false;
  bool requested_fullscreen_ = false;
  bool peer_restart_ = false;
  bool refresh_asked_ = false;
  bool stream_active_ = true;
  bool congested_ = false;
  // Set by a dropped backlog under the stream's lock, taken once its push returns.
  std::atomic<bool> image_dropped_{false};
  std::atomic<bool> cursor_dropped_{false};
  // The next cursor shape restarts the cursor stream's numbering.
  std::atomic<bool> cursor_resync_{false};
  // The restart the image stream waits for lets it start again without a
  // renderer and beside a presentation switch.
  std::atomic<bool> resync_reset_{false};
  std::mutex resync_lock_;
  bool awaiting_restart_ = false;
  std::uint32_t dropped_while_awaiting_ = 0;
  // The last picture size of each viewport dropped meanwhile: the peer sends
  // its sizes ahead of its other packets.
  std::map<std::uint8_t, image_packet_ref_t> held_sizes_;
  std::uint32_t image_limit_items_ = max_image_backlog_items;
  bool control_only_[256] = {};
  std::atomic<view_scale_mode_t> view_mode_{scale_shrink};
  std::vector<monitor_record_t> monitors_;
  std::int64_t viewport_pixel_limit_ = max_viewport_pixels;
  std::atomic<std::uint32_t> selected_monitor_{0};
  std::mutex flags_lock_;
  std::map<std::uint32_t, bool> monitor_flags_;

  std::atomic<std::uint32_t> show_cursor_option_{1};
  std::atomic<bool> input_allowed_{true};
  std::atomic<bool> cursor_settings_pending_{true};
  // A cursor position was applied: the renderer knows where the remote
  // cursor goes.
  std::atomic<bool> cursor_placed_{false};
  std::atomic<bool> follow_cursor_{false};
  std::atomic<bool> follow_focus_{false};
  // Set from the session's settings thread, read where the cursor and
  // focus reports arrive.
  std::atomic<std::uint64_t> switch_timeout_ms_{0};
  std::atomic<std::uint64_t> mouse_timeout_ms_{0};
  std::atomic<std::uint64_t> focus_timeout_ms_{0};
  std::atomic<std::uint64_t> last_switch_ms_{0};
  std::atomic<std::uint64_t> last_mouse_ms_{0};
  std::atomic<std::uint64_t> last_focus_ms_{0};
  mutable std::mutex screenshot_lock_;
  std::string last_screenshot_;

  // Last, so that its threads end before what their jobs use.
  slice_claims_t claims_;  // the stream's deliveries
  slice_decode_pool_t decode_pool_;
};

}  // namespace imaging
