#include "channels/input/keyboard_input_feature.h"

#include "channels/input/input_item.h"

namespace app {

keyboard_input_feature_t::keyboard_input_feature_t(i_input_session_t* session,
                                                   i_packet_link_t* channel,
                                                   input_injector_t* injector,
                                                   base::event_dispatcher_t* dispatcher,
                                                   base::wake_pipe_t* wake, bool dump_received_keys)
    : base::dispatch_component_t(dispatcher),
      logger_("keyboard_input"),
      session_(session),
      channel_(channel),
      injector_(injector),
      dump_received_keys_(dump_received_keys),
      queue_(dispatcher, wake, this) {}

keyboard_input_feature_t::~keyboard_input_feature_t() { injector_->release_modifiers(); }

void keyboard_input_feature_t::on_start() {
  queue_.start();
  channel_->set_handler(binder<key_packet_t>());
  channel_->set_handler(binder<key_event_packet_t>());
  channel_->set_handler(binder<text_input_packet_t>());
  channel_->set_handler(binder<session_packet_0f_t>());
}

void keyboard_input_feature_t::on_stop() {
  channel_->remove_handler(binder<session_packet_0f_t>());
  channel_->remove_handler(binder<key_event_packet_t>());
  channel_->remove_handler(binder<text_input_packet_t>());
  channel_->remove_handler(binder<key_packet_t>());
  queue_.stop();
}

void keyboard_input_feature_t::set_input_enabled(bool enabled) {
  logger_.debug("input %s", enabled ? "on" : "off");
  input_enabled_ = enabled;
  if (!enabled) injector_->release_modifiers();
}

template <class packet_class_t>
void keyboard_input_feature_t::on_packet(const base::auto_acquire_t<packet_class_t>& packet) {
  queue_.push(make_input_item(packet), true);
}

void keyboard_input_feature_t::deliver(base::sequenced_queue_t*,
                                       const base::sequenced_item_ref_t& item) {
  const tqnet::packet_t* packet = static_cast<const input_item_t*>(item.get())->packet().get();
  if (const auto* key = dynamic_cast<const key_packet_t*>(packet)) {
    handle(*key);
  } else if (const auto* event = dynamic_cast<const key_event_packet_t*>(packet)) {
    handle(*event);
  } else if (const auto* text = dynamic_cast<const text_input_packet_t*>(packet)) {
    handle(*text);
  } else if (const auto* sas = dynamic_cast<const session_packet_0f_t*>(packet)) {
    handle(*sas);
  }
}

bool keyboard_input_feature_t::may_act() { return input_enabled_ && session_->local_user_idle(); }

void keyboard_input_feature_t::send_refused() {
  channel_->send(input_feedback_packet_t(status_key_refused), 0, default_channel);
}

void keyboard_input_feature_t::handle(const key_packet_t& packet) {
  session_->record_remote_input();
  if (dump_received_keys_) packet.log();
  const bool released = packet.direction == 0;
  if (!released && !may_act()) return;
  if (!injector_->inject_legacy_key(packet.key_code, released)) {
    send_refused();
    injector_->release_modifiers();
  }
}

void keyboard_input_feature_t::handle(const key_event_packet_t& packet) {
  session_->record_remote_input();
  if (dump_received_keys_) packet.log();
  const bool released = (packet.event.flags & key_event_t::flag_key_up) != 0;
  if (!released && !may_act()) {
    send_refused();
    return;
  }
  if (!injector_->inject_key_event(packet.event)) send_refused();
}

void keyboard_input_feature_t::handle(const text_input_packet_t& packet) {
  session_->record_remote_input();
  if (!may_act() ||
      !injector_->type_text(std::string_view(packet.text.c_str(), packet.text.length())))
    send_refused();
}

void keyboard_input_feature_t::handle(const session_packet_0f_t&) {
  if (!session_->secure_attention_allowed()) {
    logger_.info("secure attention sequence without the permission");
    return;
  }
  session_->record_remote_input();
  injector_->press_secure_attention();
}

}  // namespace app
