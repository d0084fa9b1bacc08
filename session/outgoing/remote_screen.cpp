#include "session/outgoing/remote_screen.h"

#include <utility>

#include "base/system/cpu_count.h"
#include "imaging/remote/wire_packets.h"
#include "protocol/peer/feature_packets.h"
#include "session/outgoing/screenshot_place.h"

namespace app {

remote_screen_t::remote_screen_t(base::event_dispatcher_t* dispatcher,
                                 i_packet_link_t* session_channel,
                                 imaging::i_slice_decoder_t* decoder,
                                 imaging::renderer_maker_t make_renderer, bool playback,
                                 std::string screenshot_directory)
    : logger_("session.screen"),
      channel_(session_channel),
      playback_(playback),
      screenshot_directory_(std::move(screenshot_directory)),
      image_(dispatcher, this, decoder, std::move(make_renderer), false, true,
             imaging::slice_decode_threads(base::logical_cpu_count())) {}

remote_screen_t::~remote_screen_t() { remove(); }

void remote_screen_t::install() {
  if (installed_) return;
  channel_->set_handler(handler_t<frame_update_packet_t>(this, &remote_screen_t::on_slice));
  channel_->set_handler(handler_t<display_list_packet_t>(this, &remote_screen_t::on_monitors));
  channel_->set_handler(handler_t<session_packet_0a_b_t>(this, &remote_screen_t::on_size));
  channel_->set_handler(handler_t<cursor_packet_t>(this, &remote_screen_t::on_cursor));
  channel_->set_handler(handler_t<visible_area_packet_t>(this, &remote_screen_t::on_highlight));
  channel_->set_handler(handler_t<cursor_position_packet_t>(this, &remote_screen_t::on_pointer));
  installed_ = true;
}

void remote_screen_t::remove() {
  if (!installed_) return;
  channel_->remove_handler(handler_t<frame_update_packet_t>(this, &remote_screen_t::on_slice));
  channel_->remove_handler(handler_t<display_list_packet_t>(this, &remote_screen_t::on_monitors));
  channel_->remove_handler(handler_t<session_packet_0a_b_t>(this, &remote_screen_t::on_size));
  channel_->remove_handler(handler_t<cursor_packet_t>(this, &remote_screen_t::on_cursor));
  channel_->remove_handler(handler_t<visible_area_packet_t>(this, &remote_screen_t::on_highlight));
  channel_->remove_handler(handler_t<cursor_position_packet_t>(this, &remote_screen_t::on_pointer));
  installed_ = false;
}

void remote_screen_t::start() {
  image_.start();
  install();
}

void remote_screen_t::stop() {
  remove();
  image_.stop();
}

void remote_screen_t::on_slice(const base::auto_acquire_t<frame_update_packet_t>& packet) {
  imaging::image_packet_ref_t item = imaging::tile_packet_from(*packet);
  if (!item) return;
  ++packets_;
  image_.push_image_packet(item);
}

void remote_screen_t::on_monitors(const base::auto_acquire_t<display_list_packet_t>& packet) {
  imaging::image_packet_ref_t item = imaging::monitor_list_from(*packet);
  if (!item) return;
  ++packets_;
  image_.push_image_packet(item);
}

void remote_screen_t::on_size(const base::auto_acquire_t<session_packet_0a_b_t>& packet) {
  imaging::image_packet_ref_t item = imaging::image_size_from(*packet);
  if (!item) return;
  ++packets_;
  image_.push_image_packet(item);
}

void remote_screen_t::on_cursor(const base::auto_acquire_t<cursor_packet_t>& packet) {
  imaging::image_packet_ref_t item = imaging::cursor_shape_from(*packet);
  if (item) image_.push_cursor_packet(item);
}

void remote_screen_t::on_highlight(const base::auto_acquire_t<visible_area_packet_t>& packet) {
  image_.set_highlight(packet->has_area, packet->area);
}

void remote_screen_t::on_pointer(const base::auto_acquire_t<cursor_position_packet_t>& packet) {
  image_.on_cursor_position(packet->x, packet->y, packet->flag ? 1 : 0);
}

void remote_screen_t::set_input_allowed(bool on) {
  input_allowed_ = on;
  image_.set_input_allowed(on);
}

void remote_screen_t::feature_control(std::uint8_t kind, std::uint8_t generation,
                                      std::uint64_t flags) {
  // A stream control takes its place in the stream's frame order: kind 0
  // the image stream, kind 1 the cursor shapes.
  imaging::image_packet_ref_t item(
      new imaging::image_packet_t(imaging::image_packet_t::kind_t::stream_control, generation, 1));
  item->control_flags = static_cast<std::uint8_t>(flags);
  if (kind == 0) {
    image_.push_image_packet(item);
  } else {
    image_.push_cursor_packet(item);
  }
}

void remote_screen_t::reset_queues() { image_.restart_streams(); }

void remote_screen_t::set_cursor_option(std::uint32_t option) {
  cursor_option_ = option;
  image_.set_show_remote_cursor_option(option);
}

void remote_screen_t::set_follow_cursor(bool on) {
  follow_cursor_ = on;
  image_.set_follow_remote_cursor(on);
}

void remote_screen_t::peer_value(std::int8_t value) {
  const auto monitor = static_cast<std::uint8_t>(value);
  if (monitor != 255) image_.focus_changed(monitor);
}

void remote_screen_t::set_follow_focus(bool on) {
  follow_focus_ = on;
  image_.set_follow_remote_focus(on);
}

void remote_screen_t::set_view_mode(std::uint32_t mode) {
  // The component's scale modes end at 3.
  image_.set_view_mode(static_cast<imaging::view_scale_mode_t>(mode > 3 ? 2 : mode));
}

std::uint32_t remote_screen_t::display() {
  const std::int32_t index = current_viewport_index();
  return index > 0 ? static_cast<std::uint32_t>(index) : 0;
}

std::int32_t remote_screen_t::current_viewport_index() {
  const imaging::screen_renderer_ref_t renderer = image_.renderer();
  if (!renderer) {
    logger_.error("no viewport yet");
    return 0;
  }
  return renderer->current_viewport();
}

void remote_screen_t::set_viewport_flag(bool on) {
  const std::int32_t index = current_viewport_index();
  if (index >= 0) image_.set_monitor_flag(static_cast<std::uint32_t>(index), on);
}

bool remote_screen_t::viewport_flag() {
  const std::int32_t index = current_viewport_index();
  return index >= 0 && image_.monitor_flag(static_cast<std::uint32_t>(index));
}

void remote_screen_t::set_monitor_switch_timeouts(const monitor_switch_timeouts_t& timeouts) {
  // The component counts milliseconds too.
  image_.set_monitor_switch_timeouts(static_cast<std::uint64_t>(timeouts.after_switch.count()),
                                     static_cast<std::uint64_t>(timeouts.after_mouse.count()),
                                     static_cast<std::uint64_t>(timeouts.after_focus.count()));
}

void remote_screen_t::send_monitor_choice(std::uint32_t index) {
  if (playback_ || index > 0xFF) return;
  channel_->send(session_packet_09_t(static_cast<std::uint8_t>(index)), 0, default_channel);
}

void remote_screen_t::report_backlog(bool congested) {
  logger_.info("image stream %s", congested ? "congested" : "flowing");
}

void remote_screen_t::request_refresh() {
  if (playback_) return;
  logger_.info("asking the peer for a new picture");
  // Option 18: the peer restarts its image stream with a whole picture.
  channel_->send(session_option_packet_t(18, 0), 0, default_channel);
}

std::string remote_screen_t::screenshot_directory() {
  return screenshot_directory_of(settings_, base::string_t(screenshot_directory_.c_str()));
}

void remote_screen_t::attach_renderer(const imaging::screen_renderer_ref_t&) {}

bool remote_screen_t::shown_monitor(std::int32_t& index) {
  index = shown_.load();
  return true;
}

void remote_screen_t::show_monitor(std::uint32_t index) {
  shown_.store(static_cast<std::int32_t>(index));
}

}  // namespace app
