#pragma once
// The screen part of an incoming session: owns the encoder pipeline, keeps
// the display list and the display the peer watches, and turns what the
// pipeline and the local input monitor report into session packets. Slices
// go out as soon as each is coded (0x0b, queue 3), geometry first (0x0a,
// queue 0); one update sequence numbers geometry, slices, frame ends,
// resets and display lists.
//
// Threads: on_slice from several encoder workers at once (it reads the
// atomic sequence and the display list under its mutex); the other owner
// calls from the frame step; setters from the control thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/logging/logger.h"
#include "base/strings/geometry.h"
#include "base/strings/string.h"
#include "base/system/displays.h"
#include "imaging/cursor/cursor_cache.h"
#include "imaging/encoder/encoder_pipeline.h"
#include "platform/input/local_input_monitor.h"
#include "protocol/channel/packet_link.h"
#include "session/incoming/feature_requests.h"

namespace app {

// The platform display's privacy mode.
class i_privacy_display_t {
 public:
  virtual ~i_privacy_display_t() = default;
  virtual bool privacy_active() = 0;
  virtual bool start_privacy() = 0;
  virtual void stop_privacy() = 0;
};

// What the component tells its session.
class i_desktop_session_t {
 public:
  virtual ~i_desktop_session_t() = default;
  // Sends 0x14 {1, suspended} on the session channel.
  virtual void on_stream_suspended(bool suspended) = 0;
  virtual void on_display_selected(std::uint32_t index, const base::rect_t& area) = 0;
};

struct desktop_component_deps_t {
  base::event_dispatcher_t* dispatcher = nullptr;
  base::wake_pipe_t* workers = nullptr;
  imaging::i_capture_display_t* display = nullptr;
  i_packet_sink_t* sink = nullptr;
  i_desktop_session_t* session = nullptr;
  i_privacy_display_t* privacy = nullptr;  // may be null
  bool backing_pixels = true;
  std::uint32_t slice_count = 0;  // 0: by the processors
  // Takes the selected display a resolution request changed (may be empty).
  std::function<void(const base::display_t&)> hand_display;
  // The local cursor and the display under the pointer; may be null.
  platform::local_input_monitor_t* monitor = nullptr;
  // Milliseconds of a monotonic clock (a test seam; empty for uptime).
  std::function<std::uint64_t()> now_ms;
};

// channel_desktop_component_t is the local recording session's variant.
class desktop_component_t : public imaging::i_encoder_owner_t,
                            public i_desktop_controls_t,
                            public platform::i_local_input_listener_t {
 public:
  static constexpr std::uint64_t pointer_interval_ms = 8;
  static constexpr std::uint8_t no_display = 255;
  static constexpr std::uint32_t default_session = 0xFFFFFFFF;

  explicit desktop_component_t(const desktop_component_deps_t& deps);
  ~desktop_component_t() override;
  desktop_component_t(const desktop_component_t&) = delete;
  desktop_component_t& operator=(const desktop_component_t&) = delete;

  // On the control thread: the display list to the peer, then the pipeline.
  void start();
  void stop();

  // imaging::i_encoder_owner_t
  void on_geometry(const imaging::picture_geometry_t& geometry,
                   const std::string& display) override;
  void on_slice(const imaging::encoder_slice_t& slice, std::uint32_t slices_in_frame,
                const std::string& display) override;
  void on_frame_done() override;
  void on_reset() override;
  void on_suspended(bool suspended) override;
  void on_captured(const imaging::picture_geometry_t&, const std::uint8_t*) override {}

  // The local input monitor's reports. A pointer record goes out when 8 ms
  // have passed since the last, or its kind changed, or the kind is 0.
  void on_pointer_record(std::uint8_t kind, const tqnet::packet_t& record);
  void on_local_state(std::uint8_t value);
  // The local user's main screen (the focused window's monitor): the peer's
  // view may follow it.
  void on_pointer_display(const base::string_t& name);
  void send_pointer_position(std::uint8_t kind, std::uint64_t position);

  // platform::i_local_input_listener_t, on the monitor's thread. A new
  // cursor shape goes out as 0x0c (its picture only for an id not sent
  // lately); the display under the pointer as 0x49, the disk activity as
  // 0x14 kind 0, the keyboard layout as 0x1d and the reported pointer as 0x52.
  void cursor_changed(const platform::cursor_image_t& cursor) override;
  void screen_changed(const std::string& name) override;
  void disk_activity_changed(bool active) override;
  void keyboard_layout_changed(std::uint32_t layout_id) override;
  void pointer_position(std::uint32_t kind, const platform::point_t& at) override;

  // i_desktop_controls_t
  void set_quality_level(std::uint32_t level, bool urgent) override;
  void set_vp8_quality(std::uint32_t quality) override;
  void set_chroma_mode(bool on) override;
  void set_report_local_pointer(bool on) override;
  void set_all_lossy(bool on) override;
  void request_reset() override;
  void request_refresh(const session_option_packet_t& request) override;
  base::string_t selected_display_name() override;
  void copy_selected_display() override;

  void set_stream_enabled(bool enabled);
  // From packet 0x09; an unknown index keeps the selection.
  void select_display(std::uint32_t index);
  // Only `area` of the display (in the display's own coordinates); the
  // session hears the index with the area.
  void select_display_area(std::uint32_t index, const base::rect_t& area);
  // The contents of one window by its id instead of a display.
  void select_window(std::uint64_t id);
  // Frames of the displays in backing-store pixels (or in points) from
  // their next refresh on.
  void set_retina(bool backing_pixels);
  bool copy_selected_display(base::display_t& out);
  // The selected display's place in the list (the main display's without a selection).
  std::uint32_t selected_index();
  void send_display_list();

  void start_privacy();
  void stop_privacy();
  bool privacy_active();

  std::uint32_t update_sequence() const { return sequence_.load(); }
  imaging::encoder_pipeline_t& pipeline() { return *pipeline_; }

 private:
  void send(const tqnet::packet_t& packet, std::uint8_t queue);
  // Under display_mutex_.
  std::uint8_t display_index(const std::string& name);
  // Makes the display at `index` the selected one and tells the session;
  // false (logged) for an unknown index.
  bool select_entry(std::uint32_t index, const base::rect_t& area, base::string_t& name);

  base::logger_t logger_;
  desktop_component_deps_t deps_;
  std::unique_ptr<imaging::encoder_pipeline_t> pipeline_;
  std::atomic<std::uint32_t> sequence_{0};
  std::atomic<std::uint32_t> cursor_serial_{0};
  imaging::cursor_send_cache_t cursor_cache_;
  std::mutex pointer_mutex_;
  std::uint64_t last_pointer_ms_ = 0;   // under pointer_mutex_
  bool pointer_sent_ = false;           // under pointer_mutex_
  std::uint8_t last_pointer_kind_ = 0;  // under pointer_mutex_
  std::mutex display_mutex_;
  base::display_list_t displays_;
  base::display_t* selected_ = nullptr;  // under display_mutex_
  base::string_t selected_name_;         // under display_mutex_; empty for the main display
  std::atomic<bool> last_privacy_{false};
  std::atomic<bool> privacy_started_{false};
  std::mutex quality_mutex_;
  std::uint32_t quality_level_ = 0;  // under quality_mutex_
  std::uint32_t chroma_mode_ = 0;    // under quality_mutex_
  bool started_ = false;
};

}  // namespace app
