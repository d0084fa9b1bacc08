#include <utility>

#include "session/outgoing/outgoing_session.h"

namespace app {

std::shared_ptr<file_manager_feature_t> outgoing_session_t::file_manager() {
  std::lock_guard<std::mutex> guard(file_manager_lock_);
  return file_manager_;
}

void outgoing_session_t::start_file_manager() {
  if (is_playback()) return;
  const std::uint16_t peer_os = capability_record().os_code;
  std::lock_guard<std::mutex> guard(file_manager_lock_);
  if (file_manager_) return;
  file_manager_ = std::make_shared<file_manager_feature_t>(&channel_, settings_provider(), peer_os);
  if (!file_handlers_installed_) {
    channel_.set_handler(
        handler_t<file_transfer_packet_28_t>(this, &outgoing_session_t::on_file_request));
    channel_.set_handler(
        handler_t<file_transfer_packet_29_t>(this, &outgoing_session_t::on_file_report));
    file_handlers_installed_ = true;
  }
  logger_.info("file manager started (%s the peer's reads)",
               file_manager_->serving() ? "serving" : "not serving");
}

void outgoing_session_t::stop_file_manager() {
  std::shared_ptr<file_manager_feature_t> feature;
  {
    std::lock_guard<std::mutex> guard(file_manager_lock_);
    if (file_handlers_installed_) {
      channel_.remove_handler(
          handler_t<file_transfer_packet_28_t>(this, &outgoing_session_t::on_file_request));
      channel_.remove_handler(
          handler_t<file_transfer_packet_29_t>(this, &outgoing_session_t::on_file_report));
      file_handlers_installed_ = false;
    }
    feature = std::move(file_manager_);
  }
  if (feature) logger_.info("file manager stopped");
}

void outgoing_session_t::peer_process_replaced() {
  std::lock_guard<std::mutex> guard(file_manager_lock_);
  if (file_manager_) file_manager_->peer_process_replaced();
}

void outgoing_session_t::on_file_request(const ref_t<file_transfer_packet_28_t>& packet) {
  std::lock_guard<std::mutex> guard(file_manager_lock_);
  if (file_manager_) file_manager_->deliver(base::auto_acquire_t<tqnet::packet_t>(packet.get()));
}

void outgoing_session_t::on_file_report(const ref_t<file_transfer_packet_29_t>& packet) {
  std::lock_guard<std::mutex> guard(file_manager_lock_);
  if (file_manager_) file_manager_->deliver(base::auto_acquire_t<tqnet::packet_t>(packet.get()));
}

}  // namespace app
