#pragma once
// The controlled side's receiver of keyboard input in one session: legacy
// keys, key events, texts and the secure attention sequence, injected in
// the order of their sequence bytes while remote input may act. Releases
// are injected whatever the state, so no key stays held.

#include <atomic>

#include "base/dispatch/dispatch_component.h"
#include "base/dispatch/sequenced_queue.h"
#include "base/logging/logger.h"
#include "channels/input/input_injector.h"
#include "channels/input/input_session.h"
#include "protocol/channel/packet_link.h"
#include "protocol/peer/input_packets.h"

namespace app {

class keyboard_input_feature_t : public base::dispatch_component_t, public base::sequenced_sink_t {
 public:
  // The status sent when a key or text was refused or failed.
  static constexpr std::uint32_t status_key_refused = 16;

  // None of the pointers is owned.
  keyboard_input_feature_t(i_input_session_t* session, i_packet_link_t* channel,
                           input_injector_t* injector, base::event_dispatcher_t* dispatcher,
                           base::wake_pipe_t* wake, bool dump_received_keys);
  ~keyboard_input_feature_t() override;

  void set_input_enabled(bool enabled);
  // The sequence byte the next packet carries (a new counter of the peer).
  void reset_sequence(std::uint8_t next) { queue_.reset(next); }

  void deliver(base::sequenced_queue_t* queue, const base::sequenced_item_ref_t& item) override;
  void generation_done(base::sequenced_queue_t*, std::uint8_t) override {}
  bool accept_reset(base::sequenced_queue_t*) override { return true; }
  void backlog_changed() override {}

 protected:
  void on_start() override;
  void on_stop() override;

 private:
  template <class packet_class_t>
  using binder_t = base::prot::member_packet_handler_t<packet_class_t, keyboard_input_feature_t>;

  template <class packet_class_t>
  void on_packet(const base::auto_acquire_t<packet_class_t>& packet);
  template <class packet_class_t>
  binder_t<packet_class_t> binder() {
    return binder_t<packet_class_t>(this, &keyboard_input_feature_t::on_packet<packet_class_t>);
  }

  void handle(const key_packet_t& packet);
  void handle(const key_event_packet_t& packet);
  void handle(const text_input_packet_t& packet);
  void handle(const session_packet_0f_t& packet);
  bool may_act();
  void send_refused();

  base::logger_t logger_;
  i_input_session_t* session_;
  i_packet_link_t* channel_;
  input_injector_t* injector_;
  bool dump_received_keys_;
  std::atomic<bool> input_enabled_{false};
  base::sequenced_queue_t queue_;
};

}  // namespace app
