#include "filetransfer/file_manager_link.h"

#include <utility>

#include "base/wire/packet_handler.h"

namespace app {

namespace {

template <class packet_class_t>
using handler_t = base::prot::member_packet_handler_t<packet_class_t, file_manager_link_t>;

}  // namespace

file_manager_link_t::file_manager_link_t(i_packet_link_t* channel)
    : logger_("session.out"), channel_(channel) {}

file_manager_link_t::~file_manager_link_t() { stop(); }

std::shared_ptr<file_manager_feature_t> file_manager_link_t::feature() {
  std::lock_guard<std::mutex> guard(lock_);
  return feature_;
}

void file_manager_link_t::start(config::config_provider_t* provider, std::uint16_t peer_os) {
  std::lock_guard<std::mutex> guard(lock_);
  if (feature_) return;
  feature_ = std::make_shared<file_manager_feature_t>(channel_, provider, peer_os);
  if (!handlers_installed_) {
    channel_->set_handler(
        handler_t<file_transfer_packet_28_t>(this, &file_manager_link_t::on_request));
    channel_->set_handler(
        handler_t<file_transfer_packet_29_t>(this, &file_manager_link_t::on_report));
    handlers_installed_ = true;
  }
  logger_.info("file manager started (%s the peer's reads)",
               feature_->serving() ? "serving" : "not serving");
}

void file_manager_link_t::stop() {
  std::shared_ptr<file_manager_feature_t> feature;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (handlers_installed_) {
      channel_->remove_handler(
          handler_t<file_transfer_packet_28_t>(this, &file_manager_link_t::on_request));
      channel_->remove_handler(
          handler_t<file_transfer_packet_29_t>(this, &file_manager_link_t::on_report));
      handlers_installed_ = false;
    }
    feature = std::move(feature_);
  }
  if (feature) logger_.info("file manager stopped");
}

void file_manager_link_t::peer_process_replaced() {
  std::lock_guard<std::mutex> guard(lock_);
  if (feature_) feature_->peer_process_replaced();
}

void file_manager_link_t::on_request(
    const base::auto_acquire_t<file_transfer_packet_28_t>& packet) {
  std::lock_guard<std::mutex> guard(lock_);
  if (feature_) feature_->deliver(base::auto_acquire_t<tqnet::packet_t>(packet.get()));
}

void file_manager_link_t::on_report(const base::auto_acquire_t<file_transfer_packet_29_t>& packet) {
  std::lock_guard<std::mutex> guard(lock_);
  if (feature_) feature_->deliver(base::auto_acquire_t<tqnet::packet_t>(packet.get()));
}

}  // namespace app
