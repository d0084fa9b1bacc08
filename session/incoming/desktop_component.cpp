/*
 * Connects the encoder pipeline, the display list and the local input monitor to the session's
 * packet sink. Pipeline callbacks become geometry, slice and reset packets that share one counter,
 * and monitor callbacks become cursor, pointer and keyboard packets. Control calls go the other
 * way, into the pipeline's settings or the selected display. Display, quality and pointer state
 * each have their own mutex, which is released before packets are sent or the session is called.
 */
#include "session/incoming/desktop_component.h"

#include <algorithm>
#include <thread>

#include "base/time/time_values.h"
#include "channels/input/key_codes.h"
#include "imaging/coding/image_quality.h"
#include "imaging/wire/slice_wire.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/peer/feature_packets.h"

namespace app {
namespace {

// A nonzero request is taken as it is. hardware_concurrency() may return 0 when the count is
// unknown, so at least one processor is assumed.
std::uint32_t slice_count_for(std::uint32_t asked) {
  if (asked != 0) return asked;
  return imaging::encoder_slice_count(std::max(1u, std::thread::hardware_concurrency()));
}

// Counters are 32 bits wide here but travel as one byte, so the number after 255 goes out as 0.
std::uint8_t low_byte(std::uint32_t value) { return static_cast<std::uint8_t>(value); }

}  // namespace

desktop_component_t::desktop_component_t(const desktop_component_deps_t& deps)
    : logger_("desktop"),
      deps_(deps),
      cursor_cache_([this](const imaging::cursor_ref_t& cursor) {
        // The serial numbers every shape sent, cached or not.
        send(cursor_packet_t(low_byte(cursor_serial_.fetch_add(1)), cursor->to_record()), 1);
        return true;
      }),
      displays_(deps.backing_pixels) {
  if (!deps_.now_ms) deps_.now_ms = [] { return base::uptime_ms(); };
  // deps_.display is dereferenced here, so unlike the monitor, session and privacy pointers it
  // must not be null.
  pipeline_ = std::make_unique<imaging::encoder_pipeline_t>(
      deps_.dispatcher, deps_.workers, *deps_.display, *this, slice_count_for(deps_.slice_count));
  // No main display (no screen at all): nothing is selected and the
  // main display's capture is asked for by its empty name.
  selected_ = displays_.main_display();
  if (selected_ == nullptr) logger_.warning("No main display");
}

// Stops while the members that callbacks use still exist; for a component that was never started
// this does nothing.
desktop_component_t::~desktop_component_t() { stop(); }

// The peer gets the display list before the pipeline starts, so the indexes in later packets refer
// to a list it has been sent. started_ is a plain bool, so start() and stop() belong on the same
// thread.
void desktop_component_t::start() {
  if (started_) return;
  started_ = true;
  logger_.info("Starting");
  send_display_list();
  // The stream starts on the main display: that one is watched until the
  // peer picks another.
  bool any = false;
  {
    // The lock ends with this block because selected_index() takes the same non-recursive mutex;
    // holding it across that call would deadlock.
    std::lock_guard<std::mutex> guard(display_mutex_);
    any = selected_ != nullptr;
  }
  if (any && deps_.session != nullptr) deps_.session->on_display_selected(selected_index(), {});
  pipeline_->start();
  // Asks for a full report: the current cursor and display come at once.
  if (deps_.monitor != nullptr) deps_.monitor->add_listener(this);
}

// Undoes start(), beginning with the monitor. Privacy mode is ended here as well if
// start_privacy() was used, and a second call returns at once.
void desktop_component_t::stop() {
  if (!started_) return;
  started_ = false;
  if (deps_.monitor != nullptr) deps_.monitor->remove_listener(this);
  pipeline_->stop();
  stop_privacy();
}

void desktop_component_t::send(const tqnet::packet_t& packet, std::uint8_t queue) {
  deps_.sink->send(packet, queue, default_session);
}

std::uint8_t desktop_component_t::display_index(const std::string& name) {
  // index_of gives 0 for an unknown name and the main display's for an empty one.
  const std::uint32_t index = displays_.index_of(base::string_t(name.c_str()));
  return low_byte(index);
}

void desktop_component_t::on_geometry(const imaging::picture_geometry_t& geometry,
                                      const std::string& display) {
  // fetch_add returns the old value, so the geometry carries it and the slices that follow carry
  // the next. From 5: geometry goes out as 5, its slices as 6, and on_frame_done() moves the
  // counter on to 7.
  const std::uint32_t sequence = sequence_.fetch_add(1);
  std::uint8_t index = 0;
  {
    std::lock_guard<std::mutex> guard(display_mutex_);
    index = display_index(display);
    // With an empty list the index can still be 0, so the count is checked before the entry is
    // refreshed.
    if (index < displays_.count()) displays_.refresh_display(index);
  }
  send(session_packet_0a_b_t(low_byte(sequence), static_cast<std::uint32_t>(geometry.width),
                             static_cast<std::uint32_t>(geometry.height), index),
       0);
}

void desktop_component_t::on_slice(const imaging::encoder_slice_t& slice,
                                   std::uint32_t slices_in_frame, const std::string& display) {
  std::uint8_t index = 0;
  {
    std::lock_guard<std::mutex> guard(display_mutex_);
    index = display_index(display);
  }
  // Only loads the counter: slices of one frame may come from several workers and must share a
  // number, which on_frame_done() moves on afterwards.
  send(frame_update_packet_t(low_byte(sequence_.load()), low_byte(slices_in_frame), index,
                             imaging::slice_update(slice)),
       3);
}

// Closes the frame's number, then uses the frame end to poll privacy mode. The state goes out only
// when it differs from the last one sent; that starts as false, so a session without privacy mode
// sends nothing.
void desktop_component_t::on_frame_done() {
  sequence_.fetch_add(1);
  const bool active = privacy_active();
  if (active == last_privacy_.load()) return;
  logger_.info("Privacy mode %s", active ? "on" : "off");
  send(session_packet_14_b_t(4, active), 1);
  last_privacy_.store(active);
}

// The reset and the display list each use up a number: from 10, the reset goes out as 10, the list
// as 11, and later slices start at 12.
void desktop_component_t::on_reset() {
  const std::uint32_t sequence = sequence_.fetch_add(1);
  logger_.info("Reset at update %u", sequence);
  send(feature_control_packet_t(0, low_byte(sequence), 1), 3);
  send_display_list();
  // The peer's display list starts over: where the local pointer is, too.
  if (deps_.monitor != nullptr)
    on_pointer_display(base::string_t(deps_.monitor->screen_name().c_str()));
}

void desktop_component_t::on_suspended(bool suspended) {
  if (deps_.session != nullptr) deps_.session->on_stream_suspended(suspended);
}

void desktop_component_t::on_pointer_record(std::uint8_t kind, const tqnet::packet_t& record) {
  bool due = false;
  {
    std::lock_guard<std::mutex> guard(pointer_mutex_);
    const std::uint64_t now = deps_.now_ms();
    // The comparison is strict: after a record sent at 100 ms, one of the same nonzero kind is
    // held back at 108 and sent at 109. pointer_sent_ lets the first record through whatever the
    // clock says. Records held back are dropped, not queued, and do not restart the interval.
    due = !pointer_sent_ || kind == 0 || kind != last_pointer_kind_ ||
          now - last_pointer_ms_ > pointer_interval_ms;
    if (due) {
      last_pointer_ms_ = now;
      pointer_sent_ = true;
    }
    last_pointer_kind_ = kind;
  }
  if (due) send(record, 1);
}

void desktop_component_t::on_local_state(std::uint8_t value) {
  send(session_packet_14_b_t(0, value != 0), 1);
}

// An empty name means no display: no_display is 255, which the signed cast below turns into -1 in
// the packet.
void desktop_component_t::on_pointer_display(const base::string_t& name) {
  std::uint8_t index = no_display;
  if (!name.empty()) {
    std::lock_guard<std::mutex> guard(display_mutex_);
    index = low_byte(displays_.index_of(name));
  }
  logger_.info("Main screen is display %u \"%s\"", index, name.c_str());
  // 0x09 is the other way: the peer's choice of display.
  send(session_packet_49_t(static_cast<std::int8_t>(index)), 3);
}

// An image that gives no shape is logged and skipped. Others go through the cache, which sends by
// calling the lambda set up in the constructor.
void desktop_component_t::cursor_changed(const platform::cursor_image_t& cursor) {
  imaging::cursor_ref_t shape = imaging::cursor_image_t::from_platform(cursor);
  if (!shape) {
    logger_.warning("Cursor %dx%d not sent", cursor.width, cursor.height);
    return;
  }
  cursor_cache_.send(shape);
}

void desktop_component_t::screen_changed(const std::string& name) {
  on_pointer_display(base::string_t(name.c_str()));
}

void desktop_component_t::disk_activity_changed(bool active) { on_local_state(active ? 1 : 0); }

void desktop_component_t::keyboard_layout_changed(std::uint32_t layout_id) {
  logger_.info("Keyboard layout %s", keyboard_layout_name(layout_id));
  send(session_packet_1d_t(layout_id), 1);
}

// Both coordinates pass through a 32-bit unsigned type first; otherwise a negative x would be
// sign-extended and overwrite the y half. For x = 10 and y = -1 the value is 0xFFFFFFFF0000000A.
void desktop_component_t::pointer_position(std::uint32_t kind, const platform::point_t& at) {
  // x in the low half, y in the high half.
  const std::uint64_t position =
      (std::uint64_t{static_cast<std::uint32_t>(at.y)} << 32) | static_cast<std::uint32_t>(at.x);
  send_pointer_position(static_cast<std::uint8_t>(kind), position);
}

void desktop_component_t::send_pointer_position(std::uint8_t kind, std::uint64_t position) {
  send(session_packet_52_t(kind != 0, position), 1);
}

// The records are copied under the lock and sent after it is released. They keep the order of
// displays_, which is also what the indexes in other packets and in select_display() count by.
void desktop_component_t::send_display_list() {
  display_list_packet_t packet;
  packet.channel = low_byte(sequence_.fetch_add(1));
  {
    std::lock_guard<std::mutex> guard(display_mutex_);
    for (base::display_t& display : displays_) {
      display_record_t record;
      record.flag = display.is_main();
      record.rect = display.frame();
      // Scales travel as whole multiples of 1/unit_scale; the cast cuts off what is left over.
      record.scale_x = static_cast<std::uint32_t>(display.scale_x() * display_record_t::unit_scale);
      record.scale_y = static_cast<std::uint32_t>(display.scale_y() * display_record_t::unit_scale);
      packet.displays.push_back(record);
    }
  }
  send(packet, 3);
}

void desktop_component_t::set_quality_level(std::uint32_t level, bool urgent) {
  imaging::image_quality_t quality;
  {
    std::lock_guard<std::mutex> guard(quality_mutex_);
    // The level is kept as asked and capped only when applied: 12 is stored as 12 and used as 9.
    // The stored chroma mode goes in with it, so changing the level does not lose the chroma
    // setting.
    quality_level_ = level;
    quality.set_level(static_cast<std::uint8_t>(std::min<std::uint32_t>(level, 9)), chroma_mode_);
  }
  pipeline_->settings().set_quality(quality, urgent);
}

void desktop_component_t::set_chroma_mode(bool on) {
  imaging::image_quality_t quality;
  {
    std::lock_guard<std::mutex> guard(quality_mutex_);
    const std::uint32_t mode = on ? 1 : 0;
    // Setting the same mode again stops here, so the pipeline gets no needless urgent quality
    // change.
    if (mode == chroma_mode_) return;
    chroma_mode_ = mode;
    logger_.info("full chroma (4:4:4) %s", on ? "on" : "off");
    quality.set_level(static_cast<std::uint8_t>(std::min<std::uint32_t>(quality_level_, 9)),
                      chroma_mode_);
  }
  pipeline_->settings().set_quality(quality, true);
}

void desktop_component_t::set_vp8_quality(std::uint32_t quality) {
  pipeline_->settings().set_vp8_quality(quality);
}

void desktop_component_t::set_all_lossy(bool on) { pipeline_->settings().set_all_lossy(on); }

void desktop_component_t::set_report_local_pointer(bool on) {
  // The monitor's forced pointer comes with a full report at its next pass.
  if (deps_.monitor != nullptr) deps_.monitor->set_pointer_forced(on);
}

// The pipeline's flag has the opposite sense: enabling the stream means not suspended.
void desktop_component_t::set_stream_enabled(bool enabled) { pipeline_->set_suspended(!enabled); }

void desktop_component_t::request_reset() { pipeline_->request_reset(); }

void desktop_component_t::request_refresh(const session_option_packet_t&) {
  pipeline_->request_refresh();
}

// While the main display is selected selected_name_ is empty, and index_of() gives the main
// display's place for that.
std::uint32_t desktop_component_t::selected_index() {
  std::lock_guard<std::mutex> guard(display_mutex_);
  return displays_.index_of(selected_name_);
}

bool desktop_component_t::select_entry(std::uint32_t index, const base::rect_t& area,
                                       base::string_t& name) {
  {
    std::lock_guard<std::mutex> guard(display_mutex_);
    base::display_t* display = displays_.at(index);
    if (display == nullptr) {
      logger_.warning("No display %u to select", index);
      return false;
    }
    selected_ = display;
    // The main display is remembered by an empty name, and the pipeline is given the same empty
    // name for it.
    selected_name_ = display->is_main() ? base::string_t() : display->name();
    name = selected_name_;
  }
  // Called after the lock is released, so the session may ask for selected_index() or the
  // display's name from inside this call.
  if (deps_.session != nullptr) deps_.session->on_display_selected(index, area);
  return true;
}

void desktop_component_t::select_display(std::uint32_t index) {
  base::string_t name;
  // An unknown index changes neither the selection nor the pipeline. For a known one the session
  // hears of the choice before the pipeline switches.
  if (select_entry(index, base::rect_t{}, name)) pipeline_->select_display(name.c_str());
}

void desktop_component_t::select_display_area(std::uint32_t index, const base::rect_t& area) {
  base::string_t name;
  if (!select_entry(index, area, name)) return;
  pipeline_->select_display_area(
      name.c_str(), imaging::display_area_t{area.left, area.top, area.width(), area.height()});
}

void desktop_component_t::set_retina(bool backing_pixels) {
  std::lock_guard<std::mutex> guard(display_mutex_);
  displays_.set_backing_pixels(backing_pixels);
  if (selected_ == nullptr) return;
  // selected_ comes from displays_, so it is looked up again by name after the list's pixel
  // setting has changed.
  if (base::display_t* again = displays_.find(selected_name_)) selected_ = again;
}

// Only the pipeline changes over: the selected display stays as it was, and the session is not
// told.
void desktop_component_t::select_window(std::uint64_t id) {
  logger_.info("Window %llu selected", static_cast<unsigned long long>(id));
  pipeline_->select_display_id(id);
}

base::string_t desktop_component_t::selected_display_name() {
  std::lock_guard<std::mutex> guard(display_mutex_);
  return selected_ != nullptr ? selected_->name() : base::string_t();
}

// Fills a copy under the lock, so the caller can go on using it when the selection changes; on
// false, out is untouched.
bool desktop_component_t::copy_selected_display(base::display_t& out) {
  std::lock_guard<std::mutex> guard(display_mutex_);
  if (selected_ == nullptr) return false;
  out = *selected_;
  return true;
}

void desktop_component_t::copy_selected_display() {
  base::display_t display;
  // An empty hand_display is skipped, since calling an empty std::function throws.
  if (copy_selected_display(display) && deps_.hand_display) deps_.hand_display(display);
}

void desktop_component_t::start_privacy() {
  // The exchange lets one caller through until stop_privacy() clears the flag, so repeated or
  // simultaneous requests reach the display once.
  if (deps_.privacy == nullptr || privacy_started_.exchange(true)) return;
  deps_.privacy->start_privacy();
}

void desktop_component_t::stop_privacy() {
  if (deps_.privacy == nullptr || !privacy_started_.exchange(false)) return;
  deps_.privacy->stop_privacy();
}

// Asks the display itself; privacy_started_ only records that a start was requested.
bool desktop_component_t::privacy_active() {
  return deps_.privacy != nullptr && deps_.privacy->privacy_active();
}

}  // namespace app
