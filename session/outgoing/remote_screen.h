#pragma once
// The remote screen of an outgoing session: the remote image component fed
// from the session channel. It takes the image packets (0x0b tile slices,
// 0x08 monitor lists, 0x0a picture sizes), cursor shapes (0x0c), the
// peer's highlight (0x0d) and its pointer position (0x13) off the channel
// itself while it runs, and stands for the session toward the component.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/logging/logger.h"
#include "config/store/config_provider.h"
#include "imaging/remote/remote_image.h"
#include "protocol/channel/packet_link.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/peer/input_packets.h"
#include "session/outgoing/session_screen.h"
#include "session/outgoing/session_view.h"

namespace app {

class remote_screen_t final : public i_session_screen_t,
                              public imaging::i_remote_image_host_t,
                              public i_remote_image_t {
 public:
  // Nothing here is owned but the component. Screenshots go to
  // `screenshot_directory` (the desktop directory) unless the screenshot
  // settings name a folder of their own.
  remote_screen_t(base::event_dispatcher_t* dispatcher, i_packet_link_t* session_channel,
                  imaging::i_slice_decoder_t* decoder, imaging::renderer_maker_t make_renderer,
                  bool playback, std::string screenshot_directory);
  ~remote_screen_t() override;

  imaging::remote_image_t& image() { return image_; }
  // Before start; not owned.
  void set_session_window(imaging::i_session_window_t* window) {
    image_.set_session_window(window);
  }
  // Before start; the provider (not owned) is read at every screenshot.
  void set_screenshot_settings(config::config_provider_t* provider) { settings_ = provider; }
  // Image-stream packets taken off the channel.
  std::uint64_t packets_taken() const { return packets_.load(); }

  // i_session_screen_t; start and stop on the control thread.
  void start() override;
  void stop() override;
  void feature_control(std::uint8_t kind, std::uint8_t generation, std::uint64_t flags) override;
  void reset_queues() override;
  void set_remote_input(bool on) override { remote_input_ = on; }
  void set_input_allowed(bool on) override;
  // The monitor of the peer's focused window, -1 for none.
  void peer_value(std::int8_t value) override;
  bool write_thumbnail(const std::string& path) override { return image_.write_thumbnail(path); }
  i_remote_image_t* view_settings() override { return this; }
  void set_first_image_handler(std::function<void()> handler) override {
    first_image_ = std::move(handler);
  }

  // i_remote_image_t: the session's view settings, kept here where the
  // component keeps none of its own.
  std::uint32_t cursor_option() override { return cursor_option_; }
  void set_cursor_option(std::uint32_t option) override;
  bool follow_cursor() override { return follow_cursor_; }
  void set_follow_cursor(bool on) override;
  bool move_size_helper() override { return move_size_helper_; }
  void set_move_size_helper(bool on) override { move_size_helper_ = on; }
  std::uint32_t view_mode() override { return static_cast<std::uint32_t>(image_.view_mode()); }
  void set_view_mode(std::uint32_t mode) override;
  bool follow_focus() override { return follow_focus_; }
  void set_follow_focus(bool on) override;
  void set_night_mode(bool on) override { image_.set_night_mode(on); }
  void set_monitor_switch_timeouts(const monitor_switch_timeouts_t& timeouts) override;
  bool has_focus() override { return image_.is_view_active(); }
  void refresh_cursor() override { image_.on_local_input(); }
  void select_display(std::uint32_t display) override { image_.select_monitor(display); }
  std::uint32_t display() override;
  std::uint32_t requested_display() override { return image_.selected_monitor(); }
  std::int32_t current_viewport_index() override;
  bool rebuild_renderer(bool flag) override { return image_.set_fullscreen(flag); }
  bool renderer_flag() override { return image_.is_fullscreen(); }
  void request_screenshot() override { image_.request_screenshot(); }
  void set_viewport_flag(bool on) override;
  bool viewport_flag() override;

  // imaging::i_remote_image_host_t
  bool is_playback() const override { return playback_; }
  void report_backlog(bool congested) override;
  void request_refresh() override;
  void attach_renderer(const imaging::screen_renderer_ref_t& renderer) override;
  bool shown_monitor(std::int32_t& index) override;
  void show_monitor(std::uint32_t index) override;
  // The user's choice of monitor to the peer (0x09, queue 0); never in a
  // playback.
  void send_monitor_choice(std::uint32_t index) override;
  bool input_permitted() const override { return input_allowed_ && remote_input_; }
  std::string screenshot_directory() override;
  void first_image_shown() override {
    if (first_image_) first_image_();
  }

 private:
  template <class packet_class_t>
  using handler_t = base::prot::member_packet_handler_t<packet_class_t, remote_screen_t>;

  void on_slice(const base::auto_acquire_t<frame_update_packet_t>& packet);
  void on_monitors(const base::auto_acquire_t<display_list_packet_t>& packet);
  void on_size(const base::auto_acquire_t<session_packet_0a_b_t>& packet);
  void on_cursor(const base::auto_acquire_t<cursor_packet_t>& packet);
  void on_highlight(const base::auto_acquire_t<visible_area_packet_t>& packet);
  void on_pointer(const base::auto_acquire_t<cursor_position_packet_t>& packet);
  void install();
  void remove();

  base::logger_t logger_;
  i_packet_link_t* channel_;
  bool playback_;
  std::string screenshot_directory_;
  config::config_provider_t* settings_ = nullptr;
  std::function<void()> first_image_;
  std::atomic<bool> remote_input_{true};
  std::atomic<bool> input_allowed_{true};
  std::atomic<std::int32_t> shown_{0};
  std::atomic<std::uint64_t> packets_{0};
  std::atomic<std::uint32_t> cursor_option_{1};
  std::atomic<bool> follow_cursor_{false};
  std::atomic<bool> follow_focus_{false};
  std::atomic<bool> move_size_helper_{false};
  bool installed_ = false;
  imaging::remote_image_t image_;
};

}  // namespace app
