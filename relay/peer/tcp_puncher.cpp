#include "relay/peer/tcp_puncher.h"

#include "base/error/exception.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "fiber/wait.h"
#include "net/packet_channel.h"
#include "net/packet_registration.h"
#include "net/packets/packet_aliases.h"
#include "net/tcp_socket.h"
#include "relay/peer/peer_link.h"

namespace tqnet {

namespace {

result_t code(std::uint32_t value) { return result_t::from_result_code(value); }

bool is_quit(const result_t& result) { return result == code(result_quit); }

}  // namespace

tcp_puncher_t::tcp_puncher_t(std::uint8_t role, const tls_context_ref_t& context,
                             const base::auto_blob_t& expected_fingerprint,
                             const base::string_t& hello_text)
    : logger_("tcp_puncher"),
      role_(role),
      expected_fingerprint_(expected_fingerprint),
      context_(context),
      hello_text_(hello_text) {
  candidates_.reserve(5);
}

tcp_puncher_t::~tcp_puncher_t() {
  if (actor_) {
    actor_->join();
    actor_.reset();
  }
}

void tcp_puncher_t::start() {
  if (actor_) return;
  fiber::fiber_t* caller = fiber::current();
  if (!caller) logger_.explode("puncher started outside a fiber");
  owner_ = fiber::fiber_ref_t(caller);
  if (cancelled_) {
    post_owner(new error_msg_t(this, code(result_aborted)));
    return;
  }
  actor_ = fiber::spawn_child(fiber::current_scheduler(), [this] { run(); });
}

bool tcp_puncher_t::set_role(std::uint8_t role) {
  if (role == role_) return true;
  if (punching_) return false;
  role_ = role;
  return true;
}

void tcp_puncher_t::set_candidates(std::uint16_t local_port, const ip_endpoint_list_t& candidates,
                                   std::uint32_t punch_delay_ms) {
  punching_ = true;
  local_port_ = local_port;
  punch_delay_ms_ = punch_delay_ms;
  candidates_ = candidates;
  if (candidates_.size() > max_candidates) {
    logger_.warning("%zu of the peer's %zu candidates left out",
                    candidates_.size() - max_candidates, candidates_.size());
    candidates_.resize(max_candidates);
  }
  if (actor_) fiber::post(actor_.get(), fiber::msg_ref_t(new addrs_msg_t));
}

void tcp_puncher_t::take_accepted(const packet_stream_ref_t& connection,
                                  const base::auto_blob_t& fingerprint) {
  if (!connection) return;
  punching_ = true;
  if (!actor_ || actor_->state() == fiber::fiber_t::state_finished) {
    logger_.info("accepted link dropped: the puncher does not run");
    return;
  }
  connection->detach();
  fiber::post(actor_.get(), fiber::msg_ref_t(new accept_msg_t(connection, fingerprint)));
}

void tcp_puncher_t::cancel(const result_t& result) {
  if (actor_)
    fiber::post(actor_.get(), fiber::msg_ref_t(new cancel_msg_t(result)));
  else
    cancelled_ = true;
}

void tcp_puncher_t::post_owner(fiber::msg_t* msg) {
  fiber::msg_ref_t ref(msg);
  if (owner_) fiber::post(owner_.get(), ref);
}

void tcp_puncher_t::run() {
  fiber::timer_t timer;
  grace_timer_ = &timer;
  running_ = 0;
  auto started = [this](std::uint32_t count) {
    if (count == 0) return;
    running_ += count;
    // A running attempt may still win: no grace period while one runs.
    grace_timer_->stop();
  };
  try {
    if (!candidates_.empty()) started(start_attempts());
    for (;;) {
      fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) {
        logger_.info("puncher asked to quit");
        post_owner(new error_msg_t(this, code(result_quit)));
        break;
      }
      if (fiber::msg_cast<addrs_msg_t>(msg)) {
        started(start_attempts());
      } else if (auto* cancelled = fiber::msg_cast<cancel_msg_t>(msg)) {
        logger_.info("puncher cancelled: %s", result_to_string(cancelled->result).c_str());
        post_owner(new error_msg_t(this, cancelled->result));
        break;
      } else if (auto* selected = fiber::msg_cast<select_msg_t>(msg)) {
        report_winner(*selected);
        break;
      } else if (auto* ended = fiber::msg_cast<fiber::quit_info_msg_t>(msg)) {
        bool ours = false;
        for (auto it = attempts_.begin(); it != attempts_.end(); ++it) {
          if (it->get() == ended->fiber) {
            attempts_.erase(it);
            ours = true;
            break;
          }
        }
        if (!ours || running_ == 0) continue;
        if (running_ == 1) {
          logger_.info("last attempt ended; waiting %u ms for a link", timing_.grace_ms);
          timer.start(timing_.grace_ms);
        }
        --running_;
      } else if (fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) {
        logger_.info("no direct link came up");
        post_owner(new error_msg_t(this, code(result_unknown)));
        break;
      } else if (auto* accepted = fiber::msg_cast<accept_msg_t>(msg)) {
        packet_stream_ref_t link = accepted->connection;
        base::auto_blob_t print = accepted->fingerprint;
        fiber::fiber_ref_t attempt = fiber::spawn_child(
            fiber::current_scheduler(), [this, link, print] { accepted_attempt(link, print); });
        attempt->watch();
        attempts_.push_back(attempt);
        started(1);
      }
    }
  } catch (const base::invalid_argument_exception_t& error) {
    logger_.error("cannot start attempts: %s", error.what());
    post_owner(new error_msg_t(this, code(result_invalid_address)));
  }
  stop_attempts();
  grace_timer_ = nullptr;
}

std::uint32_t tcp_puncher_t::start_attempts() {
  logger_.info("%u candidates, punching after %u ms",
               static_cast<std::uint32_t>(candidates_.size()), punch_delay_ms_);
  const std::uint32_t delay_ms = punch_delay_ms_;
  std::uint32_t index = 0;
  for (const ip_endpoint_t& candidate : candidates_) {
    ++index;
    logger_.info("candidate %u: %s (kind %u)", index, candidate.to_string().c_str(),
                 candidate.kind);
    const bool punched = candidate.kind == ip_endpoint_t::kind_punch;
    fiber::fiber_ref_t attempt = fiber::spawn_child(
        fiber::current_scheduler(),
        [this, candidate, punched, delay_ms] {
          if (punched)
            punch_attempt(candidate, delay_ms);
          else
            connect_attempt(candidate);
        },
        punched ? "tcp_punch" : "tcp_connect");
    attempt->watch();
    attempts_.push_back(attempt);
  }
  return index;
}

result_t tcp_puncher_t::open_link(const ip_endpoint_t& candidate, bool punched, bool client,
                                  packet_stream_ref_t& link, base::auto_blob_t& fingerprint) {
  const base::string_t text = candidate.to_string();
  tcp_socket_ref_t socket(new tcp_socket_t);
  if (punched) {
    socket->set_reuse_address(true);
    socket->set_local_port(local_port_);
  }
  result_t result = socket->connect_address(candidate.address, candidate.port,
                                            base::deadline_t::starting_now(timing_.step_ms));
  if (!result_is_success(result)) {
    logger_.info("connect to %s: %s", text.c_str(), result_to_string(result).c_str());
    return result;
  }
  peer_link_t secured;
  // Pinned in the handshake: the hello goes to the expected peer alone.
  result = secure_peer_link(stream_ref_t(socket), client, *context_, hello_flag_managed,
                            hello_text_, timing_.step_ms, secured, expected_fingerprint_);
  if (!result_is_success(result)) {
    logger_.info("TLS or hello with %s: %s", text.c_str(), result_to_string(result).c_str());
    return result;
  }
  fingerprint = secured.fingerprint;
  link = secured.stream;
  return result;
}

std::uint32_t tcp_puncher_t::retry_pause(std::uint32_t attempt) const {
  if (role_ == role_opener) return timing_.retry_pause_ms;
  return timing_.retry_pause_ms + attempt * timing_.retry_spread_ms;
}

void tcp_puncher_t::punch_attempt(ip_endpoint_t candidate, std::uint32_t delay_ms) {
  const base::string_t text = candidate.to_string();
  if (delay_ms != 0 && !fiber::sleep(delay_ms)) {
    logger_.info("punch to %s asked to quit", text.c_str());
    return;
  }
  for (std::uint32_t attempt = 0; attempt < timing_.punch_tries; ++attempt) {
    if (attempt != 0 && !fiber::sleep(retry_pause(attempt))) {
      logger_.info("punch to %s asked to quit", text.c_str());
      return;
    }
    logger_.info("punch to %s from port %u, try %u", text.c_str(), local_port_, attempt + 1);
    packet_stream_ref_t link;
    base::auto_blob_t fingerprint;
    const result_t result = open_link(candidate, true, role_ == role_opener, link, fingerprint);
    if (result_is_success(result)) {
      verify_attempt(link, fingerprint, text);
      return;
    }
    if (is_quit(result)) return;
  }
  logger_.error("punch to %s gave up after %u tries", text.c_str(), timing_.punch_tries);
}

void tcp_puncher_t::connect_attempt(ip_endpoint_t candidate) {
  // The other end listens and plays TLS server, whichever end this is.
  packet_stream_ref_t link;
  base::auto_blob_t fingerprint;
  if (result_is_success(open_link(candidate, false, true, link, fingerprint)))
    verify_attempt(link, fingerprint, candidate.to_string());
}

void tcp_puncher_t::accepted_attempt(packet_stream_ref_t connection,
                                     base::auto_blob_t fingerprint) {
  connection->attach();
  base::string_t text("?");
  base::ip_address_t ip;
  std::uint16_t port = 0;
  if (tcp_socket_t* socket = connection->socket(); socket && socket->remote_address(ip, port))
    text = ip.to_string_with_port(port);
  logger_.info("accepted link from %s", text.c_str());
  verify_attempt(connection, fingerprint, text);
}

void tcp_puncher_t::verify_attempt(const packet_stream_ref_t& connection,
                                   const base::auto_blob_t& fingerprint,
                                   const base::string_t& text) {
  packet_channel_ref_t channel(new packet_channel_t(connection.get(), true));
  register_network_packet_types(*channel);
  // Fails closed: without a known fingerprint no link is the peer's.
  if (!fingerprint_matches(fingerprint, expected_fingerprint_)) {
    logger_.error("link %s: the peer certificate is not the expected one", text.c_str());
    return;
  }
  logger_.info("link %s verified", text.c_str());
  if (role_ == role_opener) {
    channel.reset();
    connection->detach();
    fiber::post(actor_.get(), fiber::msg_ref_t(new select_msg_t(connection, fingerprint, text)));
    return;
  }
  logger_.info("link %s waits for the selection", text.c_str());
  // The mark may already be queued: it can arrive while the link is handed
  // from the accept path to this fiber, as an unasked frame. Reading is on
  // so that queued and new frames come the same way.
  connection->start_reading(true);
  fiber::timer_t timer;
  timer.start(timing_.select_wait_ms);
  bool selected = false;
  const fiber::wait_end_t end = fiber::wait_for(
      [&](const fiber::msg_ref_t& msg) {
        if (auto* error = event_from<stream_t::error_msg_t>(connection.get(), msg)) {
          logger_.error("link %s ended before the selection: %s", text.c_str(),
                        result_to_string(error->result).c_str());
          return fiber::step_t::done;
        }
        if (event_from<stream_t::close_msg_t>(connection.get(), msg)) {
          logger_.error("link %s closed before the selection", text.c_str());
          return fiber::step_t::done;
        }
        auto* received = fiber::msg_cast<received_msg_t>(msg);
        if (!received || received->source != channel.get()) return fiber::step_t::set_aside;
        selected = static_cast<bool>(packet_from<punch_select_packet_t>(msg, channel.get()));
        if (!selected) logger_.error("link %s: another packet than the selection", text.c_str());
        return fiber::step_t::done;
      },
      &timer);
  if (end == fiber::wait_end_t::quit) logger_.info("link %s: asked to quit", text.c_str());
  if (end == fiber::wait_end_t::timeout)
    logger_.error("link %s: no selection in time", text.c_str());
  if (!selected) return;
  connection->start_reading(false);
  channel.reset();
  connection->detach();
  fiber::post(actor_.get(), fiber::msg_ref_t(new select_msg_t(connection, fingerprint, text)));
}

void tcp_puncher_t::stop_attempts() {
  // The attempts hold this object; none may outlive the actor.
  for (const fiber::fiber_ref_t& attempt : attempts_)
    if (attempt->state() != fiber::fiber_t::state_finished)
      fiber::post(attempt.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
  while (!attempts_.empty()) {
    fiber::fiber_ref_t attempt = attempts_.front();
    attempts_.pop_front();
    attempt->join();
  }
}

void tcp_puncher_t::report_winner(select_msg_t& selected) {
  logger_.info("direct link %s selected", selected.text.c_str());
  // The others are cancelled, not waited for: the peer drops its ends.
  stop_attempts();
  packet_stream_ref_t link = selected.connection;
  link->attach();
  if (role_ == role_opener) {
    packet_channel_ref_t channel(new packet_channel_t(link.get(), true));
    channel->send_packet(0, punch_select_packet_t());
  }
  link->detach();
  post_owner(new connect_msg_t(this, link, selected.fingerprint));
}

}  // namespace tqnet
