#include "session/outgoing/restarted_peer_watch.h"

#include "app/client/service_client.h"

namespace app {

restarted_peer_watch_t::restarted_peer_watch_t(service_client_t* client,
                                               i_peer_online_listener_t* listener)
    : logger_("session.out"), client_(client), listener_(listener) {}

restarted_peer_watch_t::~restarted_peer_watch_t() { stop(); }

void restarted_peer_watch_t::watch(std::uint32_t client_id) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    marked_ = true;
    if (client_ == nullptr || client_id == 0 || client_id_ != 0) return;
    client_id_ = client_id;
    went_offline_ = false;
    endpoint_seen_ = false;
  }
  logger_.info("watching peer %u until it is back", client_id);
  client_->add_peer_info_listener(this);
  // The look-up's answer, while the peer has not gone yet, is the endpoint
  // it restarts from.
  const bool looked_up = client_->lookup_client_id(client_id);
  if (!client_->watch_peer(client_id) || !looked_up) {
    logger_.error("the peer watch was not sent whole");
  }
}

void restarted_peer_watch_t::stop() {
  std::uint32_t client_id = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    marked_ = false;
    client_id = client_id_;
    client_id_ = 0;
  }
  if (client_id == 0) return;
  client_->unwatch_peer(client_id);
  client_->remove_peer_info_listener(this);
}

bool restarted_peer_watch_t::marked() const {
  std::lock_guard<std::mutex> guard(lock_);
  return marked_;
}

bool restarted_peer_watch_t::waits() const {
  std::lock_guard<std::mutex> guard(lock_);
  return client_id_ != 0;
}

void restarted_peer_watch_t::on_peer(const result_t& result, const tqnet::peer_info_t& peer,
                                     const tqnet::net_address_t& address) {
  const std::uint32_t client_id = peer.client_id != 0 ? peer.client_id : address.client_id();
  const bool online =
      result_is_success(result) && (peer.flags & tqnet::peer_info_t::flag_online) != 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (client_id_ == 0 || client_id != client_id_) return;
    // The restarting peer may still be online at the first answers.
    if (!online) {
      if (!went_offline_) logger_.info("the restarting peer is gone");
      went_offline_ = true;
      return;
    }
    if (!went_offline_) {
      if (!endpoint_seen_) {
        endpoint_seen_ = true;
        endpoint_ = peer.endpoint;
        return;
      }
      // The address's own comparison leaves the port out.
      if (peer.endpoint == endpoint_ && peer.endpoint.first_port() == endpoint_.first_port()) {
        return;
      }
    }
  }
  listener_->peer_online(peer.flags, client_id);
}

}  // namespace app
