#include "session/outgoing/outgoing_session.h"

#include "session/outgoing/outgoing_session_parts.h"

namespace app {

using namespace outgoing;

// --- the user interface's reads and actions -------------------------------

base::string_t outgoing_session_t::panel_title() {
  // A recording has no peer to name: its tab says what it is.
  if (is_playback()) {
    constexpr const char* key = "tq.main_bar.session_playback_tab";
    return config_.texts != nullptr ? config_.texts->translate(key) : base::string_t(key);
  }
  if (!config_.panel_title.empty()) return config_.panel_title;
  base::string_t peer;
  base::string_t address;
  {
    std::lock_guard<std::mutex> guard(lock_);
    peer = !remote_user_.alias.empty() && !base::string_t::equals_text("-", remote_user_.alias)
               ? remote_user_.alias
               : base::string_t::format("%u", remote_user_.client_id);
    // Before the peer's word the alias is the typed address, path and all.
    address = remote_user_.client_id != 0 ? peer + peer_address_.path() : peer;
  }
  // Asked outside the lock: the address book takes its own.
  if (config_.entry_name) {
    const base::string_t name = config_.entry_name(address);
    if (!name.empty()) return name;
  }
  return peer;
}

void outgoing_session_t::wake_on_lan() {
  if (config_.usage != nullptr) config_.usage->report(3, 1, "wol", "", false);
  send_service(session_wake_packet_t());
}

void outgoing_session_t::on_panel_event(std::int32_t event) {
  if (event == 100) {
    start();
  } else if (event == 101) {
    ui_->content_view(0);
  } else if (event == 102) {
    close(true, true);
  }
}

user_identity_t outgoing_session_t::remote_identity() {
  std::lock_guard<std::mutex> guard(lock_);
  return remote_user_;
}

std::uint32_t outgoing_session_t::state() {
  std::lock_guard<std::mutex> guard(lock_);
  return facts_.state;
}

std::uint64_t outgoing_session_t::session_time_us() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<std::uint64_t>(clock_.elapsed());
}

permission_state_t outgoing_session_t::permission_state(std::uint32_t permission) {
  return permissions_.get(permission);
}

std::array<permission_state_t, permission_count> outgoing_session_t::all_permission_states() {
  return permissions_.all();
}

base::string_t outgoing_session_t::peer_display_name() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!remote_user_.display_name.empty() &&
      !base::string_t::equals_text("-", remote_user_.display_name)) {
    return remote_user_.display_name;
  }
  if (!remote_user_.alias.empty() && !base::string_t::equals_text("-", remote_user_.alias)) {
    return remote_user_.alias;
  }
  if (remote_user_.client_id != 0) return base::string_t::format("%u", remote_user_.client_id);
  return "-";
}

std::uint32_t outgoing_session_t::peer_client_id() {
  std::lock_guard<std::mutex> guard(lock_);
  return remote_user_.client_id;
}

capabilities_t outgoing_session_t::capability_record() {
  std::lock_guard<std::mutex> guard(lock_);
  return capabilities_;
}

bool outgoing_session_t::keyboard_layouts_differ() { return layouts_.differ(); }

void outgoing_session_t::cancel_clipboard_transfer() {
  const std::uint64_t id = peer_information().clipboard_transfer_id;
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  clipboard_channel_t* channel = components_->clipboard_channel();
  if (id == 0 || channel == nullptr) return;
  logger_.info("clipboard transfer %016llx cancelled", static_cast<unsigned long long>(id));
  channel->cancel_file_transfer(id);
}

bool outgoing_session_t::paste_clipboard_files() {
  const std::uint64_t id = peer_information().clipboard_transfer_id;
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  clipboard_channel_t* channel = components_->clipboard_channel();
  return id != 0 && channel != nullptr && channel->paste(id);
}

bool outgoing_session_t::clipboard_transfer_runs() {
  const std::uint64_t id = peer_information().clipboard_transfer_id;
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  clipboard_channel_t* channel = components_->clipboard_channel();
  return id != 0 && channel != nullptr && channel->offer_waiting(id);
}

tqnet::connection_flags_t outgoing_session_t::connection_flags() {
  std::lock_guard<std::mutex> guard(lock_);
  return connection_flags_;
}

std::uint64_t outgoing_session_t::feature_word() {
  std::lock_guard<std::mutex> guard(lock_);
  return feature_word_;
}

}  // namespace app
