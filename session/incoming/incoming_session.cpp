#include "session/incoming/incoming_session.h"

#include "app/settings/bandwidth_limit.h"
#include "base/crypto/random.h"
#include "base/error/exception.h"
#include "base/net/host_info.h"
#include "base/time/time_values.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/vpn_control_packets.h"
#include "session/incoming/incoming_session_binders.h"
#include "session/incoming/incoming_session_views.h"
#include "session/incoming/session_serial.h"

namespace app {
using incoming_binders::bind;
using incoming_binders::run_on_control;

namespace {

// A 0x05 packet as an item of the link-item queue: a generation of one
// whose number is the packet's sequence.
class link_item_t final : public base::sequenced_item_t {
 public:
  explicit link_item_t(const base::auto_acquire_t<link_state_packet_t>& packet) : packet_(packet) {}
  std::uint8_t generation() const override {
    return static_cast<std::uint8_t>(packet_->channel_id());
  }
  std::uint8_t generation_size() const override { return 1; }
  const link_state_packet_t& packet() const { return *packet_; }

 private:
  base::auto_acquire_t<link_state_packet_t> packet_;
};

std::uint32_t uptime_ms_low() { return static_cast<std::uint32_t>(base::uptime_ms()); }

}  // namespace

incoming_session_t::incoming_session_t(const incoming_session_deps_t& deps)
    : logger_("incoming_session"),
      deps_(deps),
      serial_(next_session_serial()),
      session_id_(base::random_u64()),
      ipc_(deps.dispatcher, deps.wake),
      ipc_link_(&ipc_),
      channel_(&ipc_link_, default_channel, false),
      link_items_(deps.dispatcher, deps.wake, this),
      block_input_supported_(deps.block_input_supported),
      perms_(deps.provider, this, deps.profiles),
      loop_(deps.dispatcher->poster(), this),
      idle_(deps.provider, &idle_timer_,
            idle_disconnect_t::hooks_t{
                deps.now_ms ? deps.now_ms : std::function<std::uint32_t()>(uptime_ms_low),
                [this] { return (flags() & 1) != 0; },
                [this] { end_session(result_t::from_desk_rt_code(desk_rt_auto_disconnect)); }}),
      idle_handler_(
          deps.dispatcher, &idle_timer_.timer,
          base::wait_handler_t::callable_t([this](std::int32_t*) { idle_.timer_fired(); })),
      privacy_background_(deps.provider, deps.desktop_picture,
                          [this](const tqnet::packet_t& packet, std::uint8_t queue) {
                            channel_.send(packet, queue, default_channel);
                          }),
      tick_timer_(deps.dispatcher, 1, base::ret_method_t<void>(this, &incoming_session_t::on_tick)),
      deferral_handler_(deps.dispatcher, &deferral_timer_.timer,
                        base::wait_handler_t::callable_t(
                            [this](std::int32_t*) { start_->on_deferral_expired(); })) {
  logger_.info("session %u: accepting the session host's link", serial_);
  if (deps.listener == nullptr || !ipc_.accept(*deps.listener)) {
    throw base::construct_exception_t("Couldn't accept.");
  }
  deferral_timer_.fixed_us = deps_.start_deferral_us;
  start_env_ = std::make_unique<start_env_t>(*this);
  start_ = std::make_unique<session_start_t>(*start_env_, deferral_timer_);
  feature_target_ = std::make_unique<feature_target_t>(*this);
  feature_requests_ = std::make_unique<feature_request_handler_t>(*feature_target_);
  privacy_env_ = std::make_unique<privacy_env_t>(*this);
  if (deps_.whiteboard != nullptr) {
    whiteboard_ = std::make_unique<whiteboard_router_t>(*deps_.whiteboard);
  }
  if (deps_.features == nullptr) {
    // The session's own screen and input side, with its link monitor.
    screen_ = std::make_unique<incoming_screen_t>(
        incoming_screen_hooks_t{[this](std::uint32_t level) { set_audio_bitrate_level(level); },
                                [this] { return state_holder(); },
                                {}});
    deps_.features = screen_.get();
    if (deps_.link_monitor == nullptr) deps_.link_monitor = &screen_->link_monitor();
  }
  loop_.start();
  loop_.post(base::ret_method_t<void>(this, &incoming_session_t::register_handlers), this);
  perms_.compute_supported();
}

incoming_session_t::~incoming_session_t() {
  logger_.info("session %u: destroyed", serial_);
  // Without a stop the window may still reach this session.
  if (std::shared_ptr<session_acceptor_t> acceptor = this->acceptor()) acceptor->detach_session();
  if (deps_.messages != nullptr) deps_.messages->remove_listener(&settings_listener_);
  loop_.stop();
  // Without a stop local input is freed here.
  if (!stopped_.load() && deps_.local_input != nullptr) {
    deps_.local_input->reset();
    deps_.local_input->set_monitor_enabled(true);
  }
  stop_features();
}

void incoming_session_t::register_handlers() {
  if (state() != initial_state) return;
  logger_.info("session %u: registering its handlers", serial_);
  ipc_.set_close_handler([this] { on_link_closed(); });
  ipc_.add_packet_handler(bind(this, &incoming_session_t::on_ticket));
  ipc_.add_packet_handler(bind(this, &incoming_session_t::on_session_result));
  ipc_.add_packet_handler(
      run_on_control<session_start_packet_t, &incoming_session_t::on_session_info>(this));
  ipc_.add_packet_handler(
      run_on_control<session_credential_packet_t, &incoming_session_t::on_decision>(this));
  ipc_.add_packet_handler(bind(this, &incoming_session_t::on_peer_connection));
  ipc_.add_packet_handler(
      run_on_control<session_permissions_packet_t, &incoming_session_t::on_permissions_update>(
          this));
  ipc_.add_packet_handler(bind(this, &incoming_session_t::on_process_quit));
  ipc_.add_packet_handler(run_on_control<vpn_packet_44_t, &incoming_session_t::on_vpn_state>(this));
  ipc_.add_packet_handler(
      run_on_control<vpn_address_packet_t, &incoming_session_t::on_vpn_address>(this));
  ipc_.add_packet_handler(
      run_on_control<session_action_packet_t, &incoming_session_t::on_action>(this));
  ipc_.add_packet_handler(
      run_on_control<invitation_check_packet_t, &incoming_session_t::on_invitation_check>(this));
  ipc_.add_packet_handler(bind(this, &incoming_session_t::on_text_map));
  ipc_.add_packet_handler(bind(this, &incoming_session_t::on_screen_state));
  ipc_.add_packet_handler(
      run_on_control<screen_recording_packet_t, &incoming_session_t::on_screen_recording>(this));
  channel_.set_handler(
      run_on_control<file_transfer_packet_29_t, &incoming_session_t::on_file_transfer>(this));
  channel_.set_handler(run_on_control<session_packet_1b_t, &incoming_session_t::on_chat>(this));
  // The start's deferral works with or without an accept window.
  deferral_handler_.start();
  ipc_.start();
}

void incoming_session_t::on_ticket(const base::auto_acquire_t<session_ticket_packet_t>& packet) {
  if (!deps_.check_ticket) {
    logger_.info("session %u: no ticket is asked for, ignored", serial_);
    return;
  }
  if (ticket_seen_.exchange(true)) {
    logger_.warning("session %u: a second ticket, ignored", serial_);
    return;
  }
  // The secret itself is never logged.
  if (deps_.check_ticket(packet->session_id, packet->secret)) {
    logger_.info("session %u: ticket of session %u accepted", serial_, packet->session_id);
    service_session_id_.store(packet->session_id);
    ticket_accepted_.store(true);
    return;
  }
  logger_.error("session %u: ticket of session %u refused", serial_, packet->session_id);
  end_session(result_t::from_tqnet_code(tqnet_closed_user));
}

bool incoming_session_t::ticket_holds(const char* what) {
  if (!deps_.check_ticket || ticket_accepted_.load()) return true;
  logger_.error("session %u: %s before an accepted ticket", serial_, what);
  end_session(result_t::from_tqnet_code(tqnet_closed_user));
  return false;
}

void incoming_session_t::register_start_handlers() {
  ipc_.add_packet_handler(bind(this, &incoming_session_t::on_link_state));
  ipc_.add_packet_handler(bind(this, &incoming_session_t::on_link_stats));
  channel_.set_handler(bind(this, &incoming_session_t::on_privacy_background));
  link_items_.start();
}

void incoming_session_t::send_recording_auto_start() {
  ipc_.send(recording_auto_start(deps_.provider, !base::console_user_name().empty()));
}

void incoming_session_t::on_privacy_background(
    const base::auto_acquire_t<thumbnail_packet_t>& packet) {
  privacy_background_.on_request(*packet, flags());
}

void incoming_session_t::start_timers() {
  idle_handler_.start();
  idle_.settings_changed();
}

void incoming_session_t::stop() {
  deferral_handler_.stop();
  if (stopped_.exchange(true)) return;
  logger_.info("session %u: stopping", serial_);
  if (deps_.messages != nullptr) deps_.messages->remove_listener(&settings_listener_);
  loop_.stop();
  if (deps_.local_input != nullptr) {
    deps_.local_input->reset();
    deps_.local_input->set_monitor_enabled(true);
  }
  {
    std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
    input_blocked_ = false;
    privacy_.reset();
  }
  if (started_.load()) {
    channel_.remove_handler(bind(this, &incoming_session_t::on_feature_request));
    channel_.remove_handler(bind(this, &incoming_session_t::on_peer_value));
    channel_.remove_handler(bind(this, &incoming_session_t::on_stroke_start));
    channel_.remove_handler(bind(this, &incoming_session_t::on_stroke_end));
    channel_.remove_handler(bind(this, &incoming_session_t::on_whiteboard_tool));
  }
  stop_features();
  tick_timer_.stop();
  idle_handler_.stop();
  idle_timer_.cancel();
  deferral_timer_.cancel();
  link_items_.stop();
  ipc_.stop();
  set_state(session_ended);
  if (std::shared_ptr<session_acceptor_t> acceptor = this->acceptor()) {
    acceptor->on_state_event(session_acceptor_t::event_ended, false);
    // The window may keep the acceptor past this session's life.
    acceptor->detach_session();
    std::lock_guard<std::mutex> guard(acceptor_mutex_);
    acceptor_.reset();
  }
  if (deps_.on_stopped) deps_.on_stopped(*this);
}

void incoming_session_t::end_session(const result_t& result) {
  std::lock_guard<std::mutex> end_guard(end_mutex_);
  if (end_sent_) return;
  switch (result.code) {
    case desk_rt_user_close:
      logger_.info("session %u: closed by the user", serial_);
      break;
    case 10:
    case 11:
      logger_.info("session %u: ends for a change of the console user (%u)", serial_, result.code);
      break;
    case 21:
      logger_.info("session %u: ends, the session process is replaced", serial_);
      break;
    default:
      logger_.info("session %u: ends with %d.%u", serial_, result.category, result.code);
      break;
  }
  ipc_.send(session_result_packet_t(result));
  end_sent_ = true;
  close();
}

void incoming_session_t::on_link_closed() {
  {
    std::lock_guard<std::mutex> end_guard(end_mutex_);
    if (!end_sent_) logger_.info("session %u: the session host's link closed", serial_);
    end_sent_ = true;
  }
  close();
}

bool incoming_session_t::end_sent() {
  std::lock_guard<std::mutex> guard(end_mutex_);
  return end_sent_;
}

void incoming_session_t::close() {
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(close_mutex_);
    first = !closed_;
    closed_ = true;
  }
  if (!first) return;
  if (std::shared_ptr<session_acceptor_t> acceptor = this->acceptor()) {
    // The window tells a request the user never answered from a session
    // that ran.
    const bool pending = acceptor->state() == session_acceptor_t::state_pending;
    acceptor->set_end_result(
        result_t::from_desk_rt_code(pending ? desk_rt_rejected : desk_rt_user_close));
  }
  if (deps_.teardown) loop_.post(base::ret_method_t<void>([this] { deps_.teardown(); }), this);
}

bool incoming_session_t::closed() {
  std::lock_guard<std::mutex> guard(close_mutex_);
  return closed_;
}

void incoming_session_t::on_session_result(
    const base::auto_acquire_t<session_result_packet_t>& packet) {
  end_session(packet->result);
}

void incoming_session_t::on_peer_connection(
    const base::auto_acquire_t<peer_connection_packet_t>& packet) {
  switch (packet->route_kind) {
    case peer_connection_packet_t::route_direct:
      route_.store(1);
      break;
    case peer_connection_packet_t::route_tunnel:
      route_.store(2);
      break;
    default:
      route_.store(0);
      break;
  }
  {
    std::lock_guard<std::mutex> guard(encryption_mutex_);
    encryption_text_ = packet->cipher;
    encryption_text_ += " ";
    encryption_text_ += packet->identity_hex();
  }
  if (std::shared_ptr<session_acceptor_t> acceptor = this->acceptor()) {
    acceptor->set_connection_type(route_.load());
    acceptor->set_encryption_texts(packet->cipher, packet->identity_hex());
  }
  if (deps_.link_monitor != nullptr) {
    deps_.link_monitor->set_route(packet->route_kind, packet->local_network);
  }
}

base::string_t incoming_session_t::encryption_text() {
  std::lock_guard<std::mutex> guard(encryption_mutex_);
  return encryption_text_;
}

void incoming_session_t::on_link_stats(const base::auto_acquire_t<link_stats_packet_t>& packet) {
  if (deps_.link_monitor != nullptr) deps_.link_monitor->set_rate(packet->rate);
}

void incoming_session_t::on_link_state(const base::auto_acquire_t<link_state_packet_t>& packet) {
  link_items_.push(base::sequenced_item_ref_t(new link_item_t(packet)), true);
}

void incoming_session_t::on_process_quit(const base::auto_acquire_t<process_quit_packet_t>&) {}

void incoming_session_t::deliver(base::sequenced_queue_t*, const base::sequenced_item_ref_t& item) {
  const auto* link_item = static_cast<const link_item_t*>(item.get());
  link_flag_.store(link_item->packet().flag);
  std::lock_guard<std::mutex> guard(feature_mutex_);
  apply_stream_gate();
}

void incoming_session_t::set_stream_allowed(bool allowed) {
  std::lock_guard<std::mutex> guard(feature_mutex_);
  stream_allowed_ = allowed;
  apply_stream_gate();
}

void incoming_session_t::apply_stream_gate() {
  if (deps_.features != nullptr) {
    deps_.features->set_stream_enabled(stream_allowed_ && !link_flag_.load());
  }
}

bool incoming_session_t::platform_supports(std::uint32_t permission) {
  return deps_.platform != nullptr && deps_.platform->supports(permission);
}

bool incoming_session_t::audio_mode_accepted(std::uint32_t mode) {
  return deps_.audio_device != nullptr && mode <= 3;
}

void incoming_session_t::report_to_peer(const permission_notice_packet_t& packet) {
  channel_.send_with_flags(0, packet, 0, default_channel);
}

void incoming_session_t::report_to_host(const session_permissions_packet_t& packet) {
  ipc_.send(packet);
}

void incoming_session_t::input_active_changed(bool active) {
  std::lock_guard<std::mutex> guard(feature_mutex_);
  if (deps_.features != nullptr) deps_.features->set_input_active(active);
}

void incoming_session_t::pointer_allowed_changed(bool allowed) {
  std::lock_guard<std::mutex> guard(feature_mutex_);
  if (deps_.features != nullptr) deps_.features->set_pointer_allowed(allowed);
}

void incoming_session_t::apply_audio(bool enable) {
  std::lock_guard<std::mutex> guard(feature_mutex_);
  if (!enable) {
    audio_sender_.reset();
    return;
  }
  if (uses_alternative_audio()) {
    // There is no second audio path here: audio stays off for the session.
    logger_.info("session %u: no alternative audio path, audio unavailable", serial_);
    return;
  }
  if (!audio_sender_ && deps_.audio_device != nullptr) {
    audio_sender_ = std::make_unique<audio_sender_t>(&channel_, deps_.audio_device);
  }
}

void incoming_session_t::restart_audio_stream() {
  std::lock_guard<std::mutex> guard(feature_mutex_);
  if (!audio_sender_) return;
  logger_.info("session %u: the audio stream starts over", serial_);
  audio_sender_->send_start();
}

bool incoming_session_t::has_audio_sender() {
  std::lock_guard<std::mutex> guard(feature_mutex_);
  return audio_sender_ != nullptr;
}

void incoming_session_t::set_audio_bitrate_level(std::uint32_t level) {
  if (level >= 64) {
    logger_.error("session %u: audio bitrate level %u out of range", serial_, level);
    return;
  }
  if (deps_.audio_device != nullptr) deps_.audio_device->set_quality(level);
}

void incoming_session_t::set_audio_bitrate_auto() {
  if (deps_.audio_device != nullptr) deps_.audio_device->set_auto_bitrate();
}

void incoming_session_t::update_clipboard(const permission_profile_t& profile, bool clipboard,
                                          bool files) {
  // A profile that is not enabled allows no clipboard.
  const bool text =
      profile.is_enabled() && profile.is_permission_on(permission_clipboard) && clipboard;
  clipboard_parts_t* parts = deps_.clipboard;
  if (parts == nullptr || parts->monitor == nullptr || parts->general == nullptr ||
      parts->private_board == nullptr) {
    // Without a clipboard of its own the backend leaves the clipboard to
    // the session host: kind 3 says what is allowed.
    const bool with_files = text && profile.is_permission_on(permission_clipboard_files) && files;
    session_action_packet_t packet(session_action_packet_t::kind_clipboard_sync);
    packet.flags = session_action_packet_t::clipboard_flags(text, with_files);
    logger_.debug("session %u: clipboard text %d files %d", serial_, text, with_files);
    ipc_.send(packet);
    return;
  }
  std::lock_guard<std::mutex> guard(feature_mutex_);
  if (text && !clipboard_channel_) {
    logger_.info("session %u: clipboard on", serial_);
    clipboard_channel_ =
        std::make_unique<clipboard_channel_t>(&channel_, &channel_, *parts->monitor,
                                              *parts->general, *parts->private_board, parts->files);
    clipboard_channel_->set_clear_on_close(true);
    clipboard_channel_->set_owner(this);
  } else if (!text && clipboard_channel_) {
    logger_.info("session %u: clipboard off", serial_);
    clipboard_channel_.reset();
  }
}

bool incoming_session_t::has_clipboard_channel() {
  std::lock_guard<std::mutex> guard(feature_mutex_);
  return clipboard_channel_ != nullptr;
}

void incoming_session_t::set_clipboard_files_mode(bool files) {
  if (deps_.clipboard == nullptr || deps_.clipboard->monitor == nullptr) return;
  clipboard_monitor_t& monitor = *deps_.clipboard->monitor;
  const clipboard_sync_mode_t text = monitor.sync_mode() & clipboard_sync_text;
  monitor.set_sync_mode(text | (files ? clipboard_sync_files : 0));
}

void incoming_session_t::on_files_offered(std::uint64_t offer_id) {
  std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
  clipboard_transfer_ = offer_id;
}

std::uint64_t incoming_session_t::clipboard_transfer() {
  std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
  return clipboard_transfer_;
}

void incoming_session_t::privacy_off() {
  {
    std::lock_guard<std::mutex> guard(feature_mutex_);
    if (deps_.features != nullptr) deps_.features->stop_privacy();
  }
  // Only the block privacy mode made is undone: one the peer set with the
  // block-input permission stays until that permission goes.
  std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
  if (privacy_.disengage()) unblock_local_input();
}

void incoming_session_t::unblock_input() { unblock_local_input(); }

bool incoming_session_t::block_local_input() { return switch_local_input_block(true); }

bool incoming_session_t::block_local_input_privacy() {
  return switch_local_input_block(true, true);
}

bool incoming_session_t::unblock_local_input() { return switch_local_input_block(false); }

bool incoming_session_t::switch_local_input_block(bool block, bool privacy) {
  std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
  if (input_blocked_ == block) return false;
  if (deps_.local_input != nullptr) {
    if (block && privacy) {
      deps_.local_input->block_privacy();
    } else if (block) {
      deps_.local_input->block();
    } else {
      deps_.local_input->unblock();
    }
    // The monitor would report the blocked input as the local user's.
    deps_.local_input->set_monitor_enabled(!block);
  }
  input_blocked_ = block;
  return true;
}

bool incoming_session_t::input_blocked() {
  std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
  return input_blocked_;
}

void incoming_session_t::profile_changed(const permission_profile_t& profile,
                                         const changeability_t&) {
  // The accept window shows the profile the session runs with.
  if (std::shared_ptr<session_acceptor_t> acceptor = this->acceptor()) {
    acceptor->notify_selected_profile(profile.name);
  }
}

void incoming_session_t::send_action_text(const base::string_t& text) {
  session_action_packet_t packet(session_action_packet_t::kind_text);
  packet.text = text;
  ipc_.send(packet);
}

void incoming_session_t::request_action_4() {
  ipc_.send(session_action_packet_t(session_action_packet_t::kind_switch_sides_2));
  action4_requested_.store(true);
}

void incoming_session_t::send_process_value(std::int32_t value) {
  // The catalogue's 0x0e carries one bool.
  ipc_.send(session_packet_0e_t(value != 0));
}

void incoming_session_t::send_peer_info(bool flagged) {
  session_packet_01_t packet;
  packet.identity.alias = "-";
  packet.identity.display_name = "-";
  if (flagged) packet.version_flags |= 2;
  ipc_.send(packet);
}

void incoming_session_t::send_vpn_notice(bool on) {
  ipc_.send(vpn_address_packet_t(on ? vpn_address_packet_t::kind_switch_on
                                    : vpn_address_packet_t::kind_switch_off));
}

void incoming_session_t::on_message_data(const base::string_t& text) {
  std::uint32_t enable = 0;
  std::uint32_t limit_after = 0;
  if (!parse_bandwidth_limit(text, enable, limit_after)) {
    logger_.error("session %u: no bandwidth limit in the message", serial_);
    return;
  }
  ipc_.send(session_packet_5a_t(enable, limit_after));
}

void incoming_session_t::send_kind12_notice() { switch_kind12_notice(true); }

void incoming_session_t::send_kind13_notice() { switch_kind12_notice(false); }

void incoming_session_t::switch_kind12_notice(bool announce) {
  std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
  if (kind12_announced_ == announce) return;
  channel_.send_with_flags(0, session_packet_18_t(announce ? 12 : 13), 3, default_channel);
  kind12_announced_ = announce;
}

void incoming_session_t::send_kind7_notice() {
  channel_.send_with_flags(0, session_packet_18_t(7), 3, default_channel);
}

void incoming_session_t::deliver_pointer_event(std::uint64_t a, std::uint64_t b) {
  const std::uint32_t peer = peer_id();
  // Held throughout: the start builds the pointer feature and hands it the
  // kept events under it, so no event passes those still waiting.
  std::lock_guard<std::mutex> pointer_guard(pointer_mutex_);
  {
    std::lock_guard<std::mutex> guard(feature_mutex_);
    if (deps_.features != nullptr && deps_.features->deliver_pointer_event(a, b, peer)) return;
  }
  pending_pointer_.push_back(pending_pointer_t{a, b, peer});
}

void incoming_session_t::hand_pending_pointer_events_locked() {
  std::lock_guard<std::mutex> guard(feature_mutex_);
  if (deps_.features == nullptr) return;
  std::size_t handed = 0;
  while (handed < pending_pointer_.size()) {
    const pending_pointer_t& event = pending_pointer_[handed];
    if (!deps_.features->deliver_pointer_event(event.a, event.b, event.peer_id)) break;
    ++handed;
  }
  pending_pointer_.erase(pending_pointer_.begin(),
                         pending_pointer_.begin() + static_cast<std::ptrdiff_t>(handed));
}

std::vector<incoming_session_t::pending_pointer_t>
incoming_session_t::take_pending_pointer_events() {
  std::lock_guard<std::mutex> guard(pointer_mutex_);
  std::vector<pending_pointer_t> out;
  out.swap(pending_pointer_);
  return out;
}

void incoming_session_t::set_credential(const session_credential_t& credential) {
  std::lock_guard<std::mutex> guard(facts_mutex_);
  credential_ = credential;
}

session_credential_t incoming_session_t::credential() {
  std::lock_guard<std::mutex> guard(facts_mutex_);
  return credential_;
}

std::int32_t incoming_session_t::credential_kind() {
  std::lock_guard<std::mutex> guard(facts_mutex_);
  return static_cast<std::int32_t>(credential_.kind());
}

incoming_facts_t incoming_session_t::facts() {
  std::lock_guard<std::mutex> guard(facts_mutex_);
  return facts_;
}

void incoming_session_t::set_facts(const incoming_facts_t& facts) {
  std::lock_guard<std::mutex> guard(facts_mutex_);
  facts_ = facts;
}

std::uint32_t incoming_session_t::peer_id() {
  std::lock_guard<std::mutex> guard(facts_mutex_);
  return facts_.peer_user.client_id;
}

void incoming_session_t::set_peer_id(std::uint32_t id) {
  std::lock_guard<std::mutex> guard(facts_mutex_);
  facts_.peer_user.client_id = id;
}

state_holder_t* incoming_session_t::state_holder() {
  std::lock_guard<std::mutex> guard(state_holder_mutex_);
  return state_holder_ ? state_holder_.get() : deps_.state_holder;
}

void incoming_session_t::install_null_state_holder() {
  std::lock_guard<std::mutex> guard(state_holder_mutex_);
  if (!state_holder_) state_holder_ = std::make_unique<null_state_holder_t>();
}

void incoming_session_t::send_system_info() {
  std::lock_guard<std::mutex> guard(sysinfo_mutex_);
  system_info_packet_t packet(base::system_info_t(), 0);
  if (perms_.permission_state(permission_sysinfo).is_active()) {
    packet.info.collect();
  } else {
    packet.status = system_info_packet_t::status_not_permitted;
  }
  channel_.send_with_flags(0, packet, 6, default_channel);
}

void incoming_session_t::send_chat_text(const base::string_t& text) {
  channel_.send_with_flags(0, session_packet_1b_t(text), 5, default_channel);
}

}  // namespace app
