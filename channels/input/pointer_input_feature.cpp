#include "channels/input/pointer_input_feature.h"

#include "channels/input/input_item.h"
#include "platform/clock_source.h"

namespace app {

pointer_input_feature_t::pointer_input_feature_t(i_input_session_t* session,
                                                 i_packet_link_t* channel,
                                                 input_injector_t* injector,
                                                 platform::local_input_monitor_t* monitor,
                                                 base::event_dispatcher_t* dispatcher,
                                                 base::wake_pipe_t* wake)
    : base::dispatch_component_t(dispatcher),
      logger_("pointer_input"),
      session_(session),
      channel_(channel),
      injector_(injector),
      monitor_(monitor),
      queue_(dispatcher, wake, this) {}

void pointer_input_feature_t::on_start() {
  logger_.info("pointer input started");
  channel_->set_handler(pointer_binder());
  channel_->set_handler(motion_binder());
  if (monitor_ != nullptr) monitor_->add_listener(this);
  queue_.start();
}

void pointer_input_feature_t::on_stop() {
  {
    std::lock_guard<std::mutex> guard(overlay_lock_);
    overlay_.reset();
  }
  queue_.stop();
  if (monitor_ != nullptr) monitor_->remove_listener(this);
  channel_->remove_handler(pointer_binder());
  channel_->remove_handler(motion_binder());
}

void pointer_input_feature_t::set_input_enabled(bool enabled) {
  if (enabled) {
    std::lock_guard<std::mutex> guard(overlay_lock_);
    overlay_.reset();
  }
  input_enabled_ = enabled;
}

void pointer_input_feature_t::set_user_pointer(bool enabled) {
  if (user_pointer_enabled_ && !enabled) {
    std::lock_guard<std::mutex> guard(overlay_lock_);
    overlay_.reset();
  }
  user_pointer_enabled_ = enabled;
}

bool pointer_input_feature_t::has_overlay() {
  std::lock_guard<std::mutex> guard(overlay_lock_);
  return overlay_ != nullptr;
}

screen_point_t pointer_input_feature_t::to_screen(std::uint16_t x, std::uint16_t y) {
  const screen_point_t origin = session_->capture_origin().value_or(screen_point_t{});
  const auto scale = session_->image_scale().value_or(std::pair<float, float>{1.0f, 1.0f});
  // A scale of 0 would send every point to infinity.
  const float scale_x = scale.first > 0 ? scale.first : 1.0f;
  const float scale_y = scale.second > 0 ? scale.second : 1.0f;
  return {static_cast<std::int32_t>(static_cast<float>(x) / scale_x) + origin.x,
          static_cast<std::int32_t>(static_cast<float>(y) / scale_y) + origin.y};
}

screen_point_t pointer_input_feature_t::to_image(const screen_point_t& screen) {
  const std::optional<screen_point_t> origin = session_->capture_origin();
  if (!origin) return screen;
  const auto scale = session_->image_scale().value_or(std::pair<float, float>{1.0f, 1.0f});
  return {static_cast<std::int32_t>(static_cast<float>(screen.x - origin->x) * scale.first),
          static_cast<std::int32_t>(static_cast<float>(screen.y - origin->y) * scale.second)};
}

void pointer_input_feature_t::on_pointer(const base::auto_acquire_t<pointer_packet_t>& packet) {
  // The shortest form carries no sequence byte and cannot be ordered.
  if (!packet->has_sequence) {
    handle_pointer(*packet);
    return;
  }
  queue_.push(make_input_item(packet), true);
}

void pointer_input_feature_t::on_motion(
    const base::auto_acquire_t<extended_pointer_packet_t>& packet) {
  queue_.push(make_input_item(packet), true);
}

void pointer_input_feature_t::deliver(base::sequenced_queue_t*,
                                      const base::sequenced_item_ref_t& item) {
  const tqnet::packet_t* packet = static_cast<const input_item_t*>(item.get())->packet().get();
  if (const auto* pointer = dynamic_cast<const pointer_packet_t*>(packet)) {
    handle_pointer(*pointer);
  } else if (const auto* motion = dynamic_cast<const extended_pointer_packet_t*>(packet)) {
    handle_motion(*motion);
  }
}

void pointer_input_feature_t::handle_pointer(const pointer_packet_t& packet) {
  session_->record_remote_input();
  const bool taken = session_->pointer_taken();
  const bool inject = input_enabled_ && session_->local_user_idle() && !taken;
  const screen_point_t point = to_screen(packet.x, packet.y);
  if (!packet.relative) session_->pointer_moved(point);
  if (taken) session_->intercept_point(point);
  if (!inject) {
    if (user_pointer_enabled_) {
      std::lock_guard<std::mutex> guard(overlay_lock_);
      if (!overlay_) {
        overlay_ = session_->make_user_pointer_overlay();
        if (overlay_) overlay_->show();
      }
      if (overlay_) overlay_->move(point, packet.buttons);
    }
    return;
  }
  const bool filtered = !session_->may_modify_forbidden_windows();
  const bool result = packet.relative ? injector_->inject_relative_pointer()
                                      : injector_->inject_pointer(point.x, point.y, packet.buttons,
                                                                  packet.wheel, filtered);
  std::uint32_t code = 0;
  if (result != last_result_) {
    last_result_ = result;
    code = result ? status_applied : status_not_applied;
  }
  if (!result && (packet.buttons & any_press) != 0) code += status_press_refused;
  if (code != 0) channel_->send(input_feedback_packet_t(code), 0, default_channel);
}

void pointer_input_feature_t::handle_motion(const extended_pointer_packet_t& packet) {
  session_->record_remote_input();
  const bool taken = session_->pointer_taken();
  constexpr std::uint32_t both_axes =
      extended_pointer_packet_t::point_x | extended_pointer_packet_t::point_y;
  // Multi-point input with both coordinates reaches the interceptor in
  // screen coordinates.
  if (taken && packet.kind == 2 && (packet.point_flags & both_axes) == both_axes &&
      !packet.points.empty()) {
    const screen_point_t origin = session_->capture_origin().value_or(screen_point_t{});
    for (const pointer_point_t& touch : packet.points) {
      session_->intercept_point(
          {static_cast<std::int32_t>(touch.x + static_cast<float>(origin.x)),
           static_cast<std::int32_t>(touch.y + static_cast<float>(origin.y))});
    }
  }
  if (input_enabled_ && session_->local_user_idle() && !taken) injector_->inject_motion();
}

void pointer_input_feature_t::activity_changed(const platform::point_t& pointer, bool idle) {
  const std::uint64_t now = platform::monotonic_us();
  if (reported_ && now - last_report_us_ <= report_interval_us && idle == last_idle_) return;
  reported_ = true;
  last_report_us_ = now;
  last_idle_ = idle;
  const screen_point_t image = to_image({pointer.x, pointer.y});
  channel_->send(cursor_position_packet_t(image.x, image.y, idle), 0, default_channel);
}

void pointer_input_feature_t::add_pointer_event(const pointer_event_t& event) {
  std::lock_guard<std::mutex> guard(events_lock_);
  events_.push_back(event);
  if (events_.size() > max_pointer_events) events_.pop_front();
}

std::vector<pointer_input_feature_t::pointer_event_t> pointer_input_feature_t::pointer_events() {
  std::lock_guard<std::mutex> guard(events_lock_);
  return {events_.begin(), events_.end()};
}

}  // namespace app
