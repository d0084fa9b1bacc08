#include "relay/peer/managed_conn.h"

#include "fiber/scheduler.h"
#include "relay/peer/direct_conn.h"

namespace tqnet {

managed_client_conn_t::managed_client_conn_t(vconn_routing_t* manager, const net_address_t& peer,
                                             std::uint8_t role, const tls_context_ref_t& context,
                                             const base::auto_blob_t& expected_fingerprint,
                                             const base::string_t& hello_text)
    : client_conn_t(manager),
      logger_("managed_client_conn"),
      puncher_(new tcp_puncher_t(role, context, expected_fingerprint, hello_text)),
      peer_(peer),
      role_(role),
      expected_(expected_fingerprint) {}

managed_client_conn_t::~managed_client_conn_t() {
  join();
  release_puncher();
}

void managed_client_conn_t::start() {
  if (is_started()) return;
  adopt_fiber(fiber::spawn(
      fiber::current_scheduler(), [this] { run(); }, "managed_client_conn"));
  // Punching counts from here: the accepting socket hands over candidates
  // and links in the same turn, before the actor has run.
  running_ = true;
}

void managed_client_conn_t::release_puncher() {
  // Cleared before the release: the puncher's destructor waits for its actor.
  tcp_puncher_ref_t puncher = puncher_;
  puncher_.reset();
  early_links_.clear();
  puncher.reset();
}

bool managed_client_conn_t::set_role(std::uint8_t role) {
  if (role == role_) return true;
  // Links held for the actor count as given: the puncher will take them.
  if (!puncher_ || early_links_.count() || !puncher_->set_role(role)) return false;
  role_ = role;
  return true;
}

void managed_client_conn_t::set_candidates(std::uint16_t local_port,
                                           const ip_endpoint_list_t& candidates,
                                           std::uint32_t punch_delay_ms) {
  if (!running_ || !puncher_) {
    logger_.error("candidates for %s dropped: not punching", peer_.to_string().c_str());
    return;
  }
  puncher_->set_candidates(local_port, candidates, punch_delay_ms);
}

void managed_client_conn_t::take_accepted(const packet_stream_ref_t& stream,
                                          const base::auto_blob_t& fingerprint) {
  if (!running_ || !puncher_) {
    logger_.error("punched link for %s dropped: not punching", peer_.to_string().c_str());
    return;
  }
  if (!puncher_->is_started()) {
    // Held until the actor starts the puncher.
    if (!stream) return;
    stream->detach();
    early_links_.push_back(early_link_t{stream, fingerprint});
    return;
  }
  puncher_->take_accepted(stream, fingerprint);
}

result_t managed_client_conn_t::wait_for_link() {
  if (!puncher_) {
    logger_.error("no puncher");
    return result_t::from_result_code(result_quit);
  }
  puncher_->start();
  while (early_links_.count()) {
    early_link_t early = early_links_.front();
    early_links_.pop_front();
    puncher_->take_accepted(early.stream, early.fingerprint);
  }
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) {
      puncher_->cancel(result_t::from_result_code(result_quit));
      logger_.error("asked to quit while punching");
      return result_t::from_result_code(result_quit);
    }
    if (auto* connected = fiber::msg_cast<tcp_puncher_t::connect_msg_t>(msg);
        connected && connected->puncher == puncher_.get()) {
      logger_.info("punched link to %s is up", peer_.to_string().c_str());
      stream_ = connected->connection;
      fingerprint_ = connected->fingerprint;
      stream_->attach();
      return result_t::from_result_code(result_success);
    }
    if (auto* failed = fiber::msg_cast<tcp_puncher_t::error_msg_t>(msg);
        failed && failed->puncher == puncher_.get()) {
      logger_.error("punching to %s failed: %s", peer_.to_string().c_str(),
                    result_to_string(failed->result).c_str());
      return failed->result;
    }
    logger_.error("while punching: unexpected %s", fiber::msg_t::name_of(msg).c_str());
  }
}

void managed_client_conn_t::run() {
  const result_t result = wait_for_link();
  if (!result_is_success(result)) {
    running_ = false;
    on_disconnected(result, true);
    logger_.info("no link to %s: %s", peer_.to_string().c_str(), result_to_string(result).c_str());
    release_puncher();
    return;
  }
  run_client_link(*this, stream_, logger_);
  running_ = false;
  release_puncher();
  stream_.reset();
}

}  // namespace tqnet
