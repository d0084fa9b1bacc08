#include "netservices/discovery/discovery_engine.h"

#include <optional>

#include "base/crypto/digest.h"
#include "base/error/exception.h"
#include "base/net/ip_address.h"
#include "base/time/time_values.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "net/udp_socket.h"
#include "netservices/discovery/discovery_schedule.h"
#include "netservices/discovery/discovery_seal.h"

namespace app {

// Posted to the worker: the own record changed and goes out now.
class discovery_engine_t::announce_msg_t : public fiber::message_t<announce_msg_t> {
 public:
  static constexpr const char msg_name[] = "discovery_announce_msg_t";
  explicit announce_msg_t(discovery_engine_t* from) : engine(from) {}
  FIBER_MSG_FIELDS(engine)
  discovery_engine_t* engine;
};

discovery_engine_t::discovery_engine_t(const fiber::fiber_ref_t& owner, discovery_timing_t timing)
    : owner_(owner),
      timing_(timing),
      log_("discovery"),
      trace_("app.discovery"),
      group_(base::ip_address_t(base::ipv4_address_t(239, 255, 102, 18)), default_group_port),
      fragments_(fragment_size),
      replays_(timing.replay_window_ms) {
  trace_.set_enabled(false);
}

std::int64_t discovery_engine_t::wall_ms() const {
  if (timing_.wall_clock_ms) return timing_.wall_clock_ms();
  return static_cast<std::int64_t>(base::wall_clock_us() / 1000);
}

discovery_engine_t::~discovery_engine_t() {
  if (state_ != stopped) stop();
}

void discovery_engine_t::set_key_text(const base::string_t& text) {
  if (seal_ && text == key_text_) return;
  key_text_ = text;
  seal_ = text.empty() ? nullptr : std::make_unique<discovery_seal_t>(text);
}

void discovery_engine_t::set_hidden(bool hidden) {
  own_.set_hidden(hidden);
  if (state_ == running && worker_)
    fiber::post(worker_.get(), fiber::msg_ref_t(new announce_msg_t(this)));
}

void discovery_engine_t::set_own_host(const discovery_host_t& host) {
  if (host == own_.host) return;
  own_.host = host;
  if (state_ == running && worker_)
    fiber::post(worker_.get(), fiber::msg_ref_t(new announce_msg_t(this)));
}

void discovery_engine_t::start() {
  if (state_ != stopped) return;
  log_.info("LAN discovery starts");
  set_state(starting);
  worker_ = fiber::spawn(
      fiber::current_scheduler(), [this] { worker_body(); }, "discovery");
}

void discovery_engine_t::stop() {
  if (!worker_ || worker_->state() == fiber::fiber_t::state_finished) return;
  log_.info("LAN discovery stops");
  fiber::drop_all_messages(worker_.get());
  worker_->join();
}

void discovery_engine_t::set_state(std::uint32_t state) {
  state_ = state;
  report(fiber::msg_ref_t(new status_changed_msg_t(state)));
}

void discovery_engine_t::report(const fiber::msg_ref_t& msg) {
  if (owner_) fiber::post(owner_.get(), msg);
}

void discovery_engine_t::worker_body() {
  if (state_ != starting) {
    log_.warning("LAN discovery worker started in state %u", state_);
    return;
  }
  message_count_ = 0;
  discovery_schedule_t retry(timing_.retry_ms, timing_.retry_limit);
  retry.then(timing_.slow_retry_ms, timing_.slow_retry_limit);
  discovery_schedule_t repeat(repeat_interval_ms_, repeat_limit_);
  fiber::timer_t buffer;
  fiber::timer_t window;

  if (open()) {
    log_.info("LAN discovery runs on port %u", unsigned{own_.port});
    repeat.next();
  } else {
    log_.error("LAN discovery could not open its socket; it retries");
    retry.next();
  }
  if (buffer_interval_ms_ != 0) buffer.start(timing_.first_report_ms);

  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) break;
    if (auto* data = fiber::msg_match<tqnet::udp_socket_t::data_msg_t>(socket_.get(), msg)) {
      if (!fragments_.add_fragment(data->data, data->from))
        log_.error("Datagram from %s is no announcement fragment", data->from.to_string().c_str());
    } else if (auto* whole = fiber::msg_cast<tqnet::fragment_data_t>(msg)) {
      if (state_ != running) {
        trace_.info("Announcement from %s while not running", whole->sender.to_string().c_str());
      } else if (message_count_ >= timing_.rate_limit) {
        trace_.info("Announcement from %s over the rate", whole->sender.to_string().c_str());
      } else {
        if (message_count_++ == 0) window.start(timing_.rate_window_ms);
        on_message(whole->payload, whole->sender);
      }
    } else if (fiber::msg_match<fiber::timer_t::expired_t>(&buffer, msg)) {
      if (!pending_.empty() && owner_) {
        report(fiber::msg_ref_t(new list_updated_msg_t(pending_)));
        pending_.clear();
      }
      buffer.start(buffer_interval_ms_);
    } else if (repeat.is_expiry(msg)) {
      own_.set_response_needed(true);
      announce_to_range();
      own_.set_response_needed(false);
      repeat.next();
    } else if (retry.is_expiry(msg)) {
      log_.set_enabled(false);
      const bool opened = open();
      log_.set_enabled(true);
      if (opened) {
        log_.info("LAN discovery runs on port %u after %u attempts", unsigned{own_.port},
                  retry.count());
        repeat.next();
      } else {
        if (retry.count() % 100 == 0) log_.info("LAN discovery: %u open attempts", retry.count());
        if (!retry.next()) {
          log_.error("LAN discovery gives up opening its socket");
          break;
        }
      }
    } else if (fiber::msg_match<fiber::timer_t::expired_t>(&window, msg)) {
      message_count_ = 0;
    } else if (fiber::msg_match<announce_msg_t>(this, msg)) {
      if (state_ == running) announce_to_range();
    }
  }

  if (socket_) {
    const bool left = socket_->leave_group(group_);
    log_.info("LAN discovery %s the group", left ? "left" : "could not leave");
  }
  hosts_.clear();
  socket_.reset();
  own_.port = 0;
  set_state(stopped);
  log_.info("LAN discovery stopped");
}

bool discovery_engine_t::open() {
  log_.info("LAN discovery opens its socket for %s", group_.to_string().c_str());
  try {
    socket_.reset();
    socket_ = std::make_unique<tqnet::udp_socket_t>();
    socket_->set_logging(log_.enabled());
    if (!socket_->join_group(group_)) {
      log_.error("Cannot join the group %s", group_.to_string().c_str());
      return false;
    }
    first_port_ = group_.first_port();
    last_port_ = static_cast<std::uint16_t>(first_port_ + port_range_ - 1);
    std::uint16_t port = first_port_;
    const base::ip_address_t any(base::ipv4_address_t(0, 0, 0, 0));
    for (;;) {
      if (socket_->bind(tqnet::net_address_t(any, port))) break;
      if (port >= last_port_) {
        log_.error("No free port in %u-%u", unsigned{first_port_}, unsigned{last_port_});
        return false;
      }
      ++port;
    }
    own_.port = port;
    log_.info("LAN discovery bound port %u", unsigned{port});
    socket_->set_multicast_loop(0);
  } catch (const base::exception_t& e) {
    log_.error("LAN discovery socket: %s", e.what());
    return false;
  }
  own_.set_response_needed(true);
  announce_to_range();
  own_.set_response_needed(false);
  if (state_ != running) set_state(running);
  return true;
}

void discovery_engine_t::announce_to_range() {
  for (std::uint32_t port = first_port_; port <= last_port_; ++port)
    send_record(tqnet::net_address_t(group_.to_ip_address(), static_cast<std::uint16_t>(port)));
}

void discovery_engine_t::send_record(const tqnet::net_address_t& to) {
  trace_.info("Announcing to %s: %s", to.to_string().c_str(), own_.to_string().c_str());
  if (!seal_) return;
  const base::auto_blob_t message = seal_->build_datagram(own_, wall_ms());
  if (message.size() == 0) return;
  try {
    base::data::array_t<base::auto_blob_t> datagrams;
    tqnet::split_into_fragments(datagrams, fragments_, message);
    tqnet::udp_socket_t sender;
    // Loopback is the sender's option: off, so the engine never hears (and
    // answers) itself.
    sender.set_logging(false);
    if (sender.open(false)) sender.set_multicast_loop(0);
    sender.set_logging(log_.enabled());
    for (const base::auto_blob_t& datagram : datagrams) {
      if (!sender.send_to(to, datagram.data(), datagram.size()))
        log_.error("Announcement fragment to %s not sent", to.to_string().c_str());
    }
  } catch (const base::exception_t& e) {
    log_.error("Announcement to %s: %s", to.to_string().c_str(), e.what());
  }
}

void discovery_engine_t::on_message(const base::auto_blob_t& message,
                                    const tqnet::net_address_t& from) {
  base::auto_blob_t body;
  if (!discovery_seal_t::unwrap_header(message, body)) {
    log_.info("Message from %s without a discovery header", from.to_string().c_str());
    return;
  }
  base::auto_blob_t payload;
  if (!seal_ || !seal_->unseal(body, payload)) {
    log_.info("Message from %s does not open", from.to_string().c_str());
    return;
  }
  const std::optional<std::int64_t> sent = discovery_seal_t::take_stamp(payload);
  switch (replays_.admit(base::sha256(message), sent, wall_ms())) {
    case discovery_replay_guard_t::replayed:
      log_.info("Message from %s was taken before: a replay, dropped", from.to_string().c_str());
      return;
    case discovery_replay_guard_t::stale:
      log_.info("Message from %s is stamped outside the clock's window, dropped",
                from.to_string().c_str());
      return;
    default:
      break;
  }
  process(payload, from);
}

void discovery_engine_t::process(const base::auto_blob_t& payload,
                                 const tqnet::net_address_t& from) {
  const discovery_announce_t announce = discovery_announce_t::read(payload);
  const char* rejected = nullptr;
  if (announce.revision != 0) {
    rejected = "revision";
  } else if (!own_.network_id.empty() && announce.network_id != own_.network_id) {
    rejected = "network id";
  } else if (announce.is_hidden()) {
    rejected = "hidden";
  }
  if (rejected != nullptr) {
    trace_.info("Announcement from %s refused: %s", from.to_string().c_str(), rejected);
    return;
  }
  const discovery_host_t& host = announce.host;
  bool taken = false;
  if (host.client_id() != own_.host.client_id() && hosts_.update_or_append(host)) {
    taken = true;
    if (buffer_interval_ms_ == 0) {
      report(fiber::msg_ref_t(new host_updated_msg_t(host)));
      trace_.info("Hosts: %s", hosts_.to_string().c_str());
    } else {
      for (std::uint32_t i = 0; i < pending_.count(); ++i) {
        if (pending_.get(i).client_id() == host.client_id()) {
          pending_.erase(i);
          break;
        }
      }
      pending_.append(host);
      trace_.info("%u changes pending", pending_.count());
    }
  }
  if (taken) {
    trace_.info("Host from %s (%u bytes) taken: %s; %s", from.to_string().c_str(), payload.size(),
                announce.to_string().c_str(), host.to_string().c_str());
  } else {
    trace_.info("Host from %s (%u bytes) unchanged", from.to_string().c_str(), payload.size());
  }
  if (!announce.is_response_needed()) return;
  // To the group the asker listens on: a datagram's source is whatever its
  // sender wrote, and an answer there would make this host send to anyone.
  const std::uint16_t port = announce.port != 0 ? announce.port : own_.port;
  send_record(tqnet::net_address_t(group_.to_ip_address(), port));
}

}  // namespace app
