// The incoming session's smaller handlers: the session host's start
// message, permission updates and the capability report, VPN, actions,
// invitations and screen-recording requests; the peer's chat, file
// hand-over, display choice and whiteboard packets.

#include "base/time/time_values.h"
#include "channels/capabilities/capability_set.h"
#include "session/incoming/capability_report.h"
#include "session/incoming/incoming_session.h"

namespace app {
namespace {

constexpr std::uint32_t recording_flag = 0x100;
// Bit 1 of the connection flags: the service suspects a scam.
constexpr std::uint8_t scam_suspect_flag = 0x2;

}  // namespace

void incoming_session_t::on_session_info(
    const base::auto_acquire_t<session_start_packet_t>& packet) {
  if (!ticket_holds("start message")) return;
  // A second start message would rebind the peer: dropped.
  if (session_info_seen_.exchange(true)) {
    logger_.error("session %u: a second start message, ignored", serial_);
    return;
  }
  const session_start_packet_t& info = *packet;
  base::string_t alias = info.identity.alias;
  if (alias.empty()) {
    alias = info.identity.client_id == 0 ? base::string_t("-")
                                         : base::string_t::format("%u", info.identity.client_id);
  }
  logger_.info("session %u: peer \"%s\" (%s)", serial_, info.identity.display_name.c_str(),
               alias.c_str());
  {
    std::lock_guard<std::mutex> guard(facts_mutex_);
    facts_.peer_user = info.identity;
    facts_.peer_caps = info.capabilities;
    facts_.connection_flags = info.connection_flags;
    facts_.scam_flagged = (info.connection_flags.value() & scam_suspect_flag) != 0;
    facts_.feature_word = info.feature_word;
    // Bit 0: a support request, served as an assist session.
    facts_.start_word = info.request_flags;
  }
  start_->set_scam_flagged((info.connection_flags.value() & scam_suspect_flag) != 0);
  set_flags(info.features);
  logger_.info("session %u: peer capabilities %s", serial_,
               capability_names(info.capabilities.bits).c_str());
  if ((info.features & recording_flag) == 0) {
    std::shared_ptr<session_acceptor_t> made;
    if (deps_.make_acceptor) made = deps_.make_acceptor(*this);
    if (made) {
      std::lock_guard<std::mutex> guard(acceptor_mutex_);
      acceptor_ = std::move(made);
    } else if (deps_.without_accept_window) {
      logger_.info("session %u: runs without an accept window", serial_);
    } else {
      logger_.error("session %u: no accept window for the session", serial_);
      return;
    }
  }
  loop_.post(base::ret_method_t<void>(this, &incoming_session_t::start_timers), this);
  request_permissions();
}

void incoming_session_t::request_permissions() {
  logger_.info("session %u: asking for the permissions", serial_);
  ipc_.send(session_permissions_packet_t(session_permissions_packet_t::kind_changed));
}

void incoming_session_t::on_permissions_update(
    const base::auto_acquire_t<session_permissions_packet_t>& packet) {
  logger_.info("session %u: permission update %u at state %u", serial_, packet->kind, state());
  {
    std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
    permission_profile_t profile = perms_.profile();
    permission_profile_t sent;
    if (packet->profile(sent)) profile = sent;
    for (std::uint32_t i = 0; i < permission_count; ++i) {
      const session_permissions_packet_t::entry_t* entry = packet->find(i);
      if (entry == nullptr) continue;
      const permission_state_t state(entry->state);
      perms_.set_enabled(i, state.is_enabled());
      profile.set_permission(i, state.is_allowed() ? 1 : 0);
    }
    perms_.set_profile(profile);
    if (packet->kind != session_permissions_packet_t::kind_state_change) {
      perms_.apply_profile();
      if (perms_.permission_state(permission_privacy_feature).is_active()) {
        logger_.info("session %u: privacy mode by the update", serial_);
        enable_privacy();
      }
      perms_.post_change();
      return;
    }
  }
  report_capabilities();
}

void incoming_session_t::report_capabilities() {
  logger_.info("session %u: reporting the capabilities", serial_);
  const incoming_facts_t known = facts();
  {
    std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
    profile_choice_inputs_t inputs;
    inputs.scam_flagged = start_->scam_flagged();
    inputs.assist = (known.start_word & 1) != 0;
    inputs.current_name = perms_.profile().name;
    inputs.has_remembered = perms_.has_remembered_profile();
    inputs.session_flags = flags();
    inputs.vpn_enabled = feature_switch(deps_.provider, "tq.features.vpn", false);
    std::vector<base::string_t> names;
    if (deps_.profiles != nullptr) names = deps_.profiles->display_names();
    // A scam-flagged session is not offered screen sharing.
    if (inputs.scam_flagged) {
      std::erase_if(names, [](const base::string_t& name) {
        return base::string_t::equals_text(screen_sharing_profile, name);
      });
    }
    for (const base::string_t& name : names) {
      permission_profile_t listed;
      const bool loaded = deps_.profiles->load(name, listed);
      inputs.listed.push_back({name, loaded && listed.is_shown_in_accept_window()});
    }
    const profile_choice_t choice = choose_report_profile(inputs);
    permission_profile_t chosen;
    if (choice.remembered) {
      perms_.has_remembered_profile(&chosen);
    } else if (!choice.name.empty() && deps_.profiles != nullptr) {
      deps_.profiles->load(choice.name, chosen);
    }
    if (choice.remembered || !choice.name.empty()) {
      if (choice.add_vpn) chosen.set_permission(permission_vpn, 1);
      perms_.set_profile(chosen);
    }
    if (perms_.profile().name == previous_session_profile) {
      perms_.set_saved_profile(perms_.profile());
      perms_.set_profile_switch_pending(true);
      names.insert(names.begin(), perms_.profile().name);
    }
    if (std::shared_ptr<session_acceptor_t> acceptor = this->acceptor()) {
      acceptor->on_state_event(session_acceptor_t::event_request, inputs.scam_flagged);
      acceptor->notify_profiles(names);
      acceptor->notify_selected_profile(perms_.profile().name);
    }
    perms_.apply_profile();
  }
  capability_gates_t gates;
  read_capability_gates(deps_.provider, gates);
  gates.assist = (known.start_word & 1) != 0;
  gates.block_input_supported = block_input_supported_;
  capabilities_t own = app::local_capabilities();
  own.bits = gated_capabilities(own.bits, gates);
  logger_.info("session %u: own capabilities %s", serial_, capability_names(own.bits).c_str());
  {
    std::lock_guard<std::mutex> guard(facts_mutex_);
    facts_.own_caps = own;
  }
  ipc_.send(session_packet_0c_t(own_identity(), own, known.connection_flags, known.feature_word,
                                string_map_t()));
  idle_.settings_changed();
}

namespace {

// What the state change tells the window, kept until the state's lock is
// released: the window's chat line reads the addresses back under it.
class deferred_vpn_listener_t final : public i_vpn_listener_t {
 public:
  void vpn_started(std::uint8_t remote_family) override {
    started = true;
    family = remote_family;
  }
  void vpn_stopped() override { stopped = true; }
  bool started = false;
  bool stopped = false;
  std::uint8_t family = 0;
};

}  // namespace

void incoming_session_t::on_vpn_state(const base::auto_acquire_t<vpn_packet_44_t>& packet) {
  deferred_vpn_listener_t told;
  {
    std::lock_guard<std::mutex> guard(vpn_mutex_);
    switch (packet->kind) {
      case vpn_packet_44_t::kind_addresses:
        // The running link's two ends.
        vpn_.on_state(vpn_packet_44_t::state_running, 0, packet->local_address,
                      packet->remote_address, told);
        break;
      case vpn_packet_44_t::kind_state:
        // A running state carries no addresses here: they come with kind 2.
        if (packet->state != vpn_packet_44_t::state_running) {
          vpn_.on_state(packet->state, packet->code, base::ip_address_t(), base::ip_address_t(),
                        told);
        }
        break;
      default:
        break;
    }
  }
  if (told.started) vpn_started(told.family);
  if (told.stopped) vpn_stopped();
}

vpn_state_t incoming_session_t::vpn_state() {
  std::lock_guard<std::mutex> guard(vpn_mutex_);
  return vpn_;
}

void incoming_session_t::vpn_started(std::uint8_t) {
  if (std::shared_ptr<session_acceptor_t> acceptor = this->acceptor()) {
    acceptor->add_vpn_status(true);
  }
  std::lock_guard<std::mutex> guard(facts_mutex_);
  facts_.vpn_addresses_known = true;
}

void incoming_session_t::vpn_stopped() {
  if (std::shared_ptr<session_acceptor_t> acceptor = this->acceptor()) {
    acceptor->add_vpn_status(false);
  }
  {
    std::lock_guard<std::mutex> guard(facts_mutex_);
    facts_.vpn_addresses_known = false;
  }
  if (deps_.on_vpn_stopped) deps_.on_vpn_stopped();
}

base::string_t incoming_session_t::first_vpn_address() { return vpn_state().local().to_string(); }

base::string_t incoming_session_t::second_vpn_address() { return vpn_state().remote().to_string(); }

void incoming_session_t::on_vpn_address(const base::auto_acquire_t<vpn_address_packet_t>& packet) {
  if (packet->kind != vpn_address_packet_t::kind_starting_reply) {
    logger_.error("session %u: VPN address packet of kind %u", serial_, packet->kind);
  }
  logger_.info("session %u: VPN request handed on", serial_);
  if (deps_.on_vpn_request) deps_.on_vpn_request(*this);
}

void incoming_session_t::on_action(const base::auto_acquire_t<session_action_packet_t>& packet) {
  switch (packet->kind) {
    case session_action_packet_t::kind_switch_sides:
    case session_action_packet_t::kind_switch_sides_2:
      action4_requested_.store(true);
      break;
    case session_action_packet_t::kind_activity:
      on_user_activity();
      break;
    default:
      break;
  }
}

void incoming_session_t::on_invitation_check(
    const base::auto_acquire_t<invitation_check_packet_t>& packet) {
  const bool valid = deps_.invitation_valid && deps_.invitation_valid(packet->token, peer_id());
  ipc_.send(invitation_check_reply_packet_t(packet->token, valid));
}

void incoming_session_t::on_text_map(const base::auto_acquire_t<text_map_packet_t>&) {}

void incoming_session_t::on_screen_state(const base::auto_acquire_t<session_packet_4e_t>&) {}

void incoming_session_t::on_screen_recording(
    const base::auto_acquire_t<screen_recording_packet_t>& packet) {
  recording_request_t request;
  request.kind = packet->kind();
  request.window = packet->item;
  request.area = packet->first_rect;
  request.display = packet->number;
  if (request.kind == 7) {
    answer_displays(refresh_displays());
    return;
  }
  handle_recording_request(request, *this, logger_);
}

void incoming_session_t::stop_stream() {
  {
    std::lock_guard<std::mutex> guard(feature_mutex_);
    stream_allowed_ = false;
    apply_stream_gate();
  }
  apply_audio(false);
}

std::uint32_t incoming_session_t::refresh_displays() {
  desktop_component_t* desktop = this->desktop();
  if (desktop == nullptr) return 0;
  desktop->send_display_list();
  return desktop->selected_index();
}

void incoming_session_t::answer_displays(std::uint32_t position) {
  screen_recording_packet_t answer(6);
  answer.option = static_cast<std::uint8_t>(position);
  ipc_.send(answer);
}

bool incoming_session_t::to_session_audio(std::uint8_t) { return false; }

void incoming_session_t::start_audio() { apply_audio(true); }

void incoming_session_t::select_window(std::uint64_t id) {
  if (desktop_component_t* desktop = this->desktop()) desktop->select_window(id);
}

void incoming_session_t::select_display_area(std::uint32_t index, const base::rect_t& area) {
  if (desktop_component_t* desktop = this->desktop()) desktop->select_display_area(index, area);
}

void incoming_session_t::set_retina(bool backing_pixels) {
  if (desktop_component_t* desktop = this->desktop()) desktop->set_retina(backing_pixels);
}

void incoming_session_t::select_display(std::uint32_t index) {
  if (desktop_component_t* desktop = this->desktop()) desktop->select_display(index);
}

void incoming_session_t::on_file_transfer(
    const base::auto_acquire_t<file_transfer_packet_29_t>& packet) {
  if (packet->record_type != 0) return;
  if (std::shared_ptr<session_acceptor_t> acceptor = this->acceptor()) {
    acceptor->hand_over(base::auto_acquire_t<base::acquirable_t>(packet.get()));
  }
}

void incoming_session_t::on_chat(const base::auto_acquire_t<session_packet_1b_t>& packet) {
  if (std::shared_ptr<session_acceptor_t> acceptor = this->acceptor()) {
    acceptor->on_chat_message(cut_chat_text(packet->text));
  }
}

void incoming_session_t::on_peer_value(const base::auto_acquire_t<session_packet_14_b_t>& packet) {
  if (packet->kind != 3) return;
  if (std::shared_ptr<session_acceptor_t> acceptor = this->acceptor()) {
    acceptor->on_peer_value(packet->flag ? 1 : 0);
  }
}

void incoming_session_t::on_display_choice(
    const base::auto_acquire_t<session_packet_09_t>& packet) {
  select_display(packet->value);
}

namespace {

base::point_t origin_of(desktop_component_t* desktop) {
  base::display_t display;
  if (desktop == nullptr || !desktop->copy_selected_display(display)) return base::point_t{};
  return base::point_t{display.frame().left, display.frame().top};
}

}  // namespace

void incoming_session_t::on_stroke_start(
    const base::auto_acquire_t<whiteboard_stroke_start_packet_t>& packet) {
  if (!whiteboard_) return;
  whiteboard_->on_stroke_start(packet->settings_word(), base::point_t{packet->x, packet->y},
                               perms_.permission_state(permission_whiteboard).is_allowed(),
                               origin_of(desktop()));
}

void incoming_session_t::on_stroke_end(
    const base::auto_acquire_t<whiteboard_stroke_end_packet_t>& packet) {
  if (!whiteboard_) return;
  whiteboard_->on_stroke_end(base::point_t{packet->x, packet->y}, packet->flag,
                             origin_of(desktop()));
}

void incoming_session_t::whiteboard_pointer(const base::point_t& at) {
  if (!whiteboard_) return;
  whiteboard_->on_pointer(at, perms_.permission_state(permission_whiteboard).is_allowed());
}

std::unique_ptr<i_user_pointer_overlay_t> incoming_session_t::make_user_pointer_overlay() {
  if (!deps_.make_pointer_overlay) return nullptr;
  return deps_.make_pointer_overlay(facts().peer_user.display_name, serial_);
}

void incoming_session_t::on_whiteboard_tool(
    const base::auto_acquire_t<whiteboard_tool_packet_t>& packet) {
  if (!whiteboard_) return;
  whiteboard_->on_tool(packet->tool, perms_.permission_state(permission_whiteboard).is_allowed());
}

}  // namespace app
