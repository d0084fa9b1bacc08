#include "session/outgoing/frontend/headless_sessions.h"

#include <chrono>
#include <optional>

#include "base/dispatch/event_dispatcher.h"
#include "session/outgoing/frontend/event_lines.h"
#include "session/outgoing/frontend/headless_session.h"

namespace app {

headless_sessions_t::headless_sessions_t(base::event_dispatcher_t& dispatcher,
                                         event_lines_t& events, options_t options, hooks_t hooks)
    : dispatcher_(dispatcher),
      events_(events),
      options_(std::move(options)),
      hooks_(std::move(hooks)),
      logger_("frontend") {}

headless_sessions_t::~headless_sessions_t() = default;

void headless_sessions_t::add(std::unique_ptr<headless_session_t> session) {
  headless_session_t* raw = session.get();
  raw->set_present_probe(options_.present_probe);
  raw->session().set_destroy_handler([this, raw] {
    dispatcher_.poster()->post(base::ret_method_t<void>([this, raw] { remove(raw); }), nullptr);
  });
  // The peer is back after its restart: a new session with the same
  // features, logged on by the one-time token. Posted, so the watch's
  // answer that asks for it never waits for the control thread.
  raw->session().set_reconnect_handler(
      [this](const base::string_t& address, std::uint32_t features) {
        dispatcher_.poster()->post(base::ret_method_t<void>([this, address, features] {
                                     hooks_.reconnect(address, features);
                                   }),
                                   nullptr);
      });
  std::size_t count = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    sessions_.push_back(std::move(session));
    count = sessions_.size();
  }
  logger_.info("headless session to %s opened (%zu sessions)", raw->address().c_str(), count);
  raw->start();
}

void headless_sessions_t::remove(headless_session_t* session) {
  std::unique_ptr<headless_session_t> gone;
  std::size_t count = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->get() == session) {
        gone = std::move(*it);
        sessions_.erase(it);
        break;
      }
    }
    count = sessions_.size();
  }
  if (!gone) return;
  logger_.info("headless session ended (%zu sessions left)", count);
  gone.reset();
  if (count == 0) hooks_.emptied();
}

std::size_t headless_sessions_t::count() {
  std::lock_guard<std::mutex> guard(lock_);
  return sessions_.size();
}

void headless_sessions_t::dump_frame() {
  if (options_.frame_dump.empty()) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (sessions_.empty() || !sessions_.front()->save_frame(options_.frame_dump)) {
    logger_.info("No frame to dump yet");
  }
}

void headless_sessions_t::watch() {
  std::lock_guard<std::mutex> guard(lock_);
  for (const std::unique_ptr<headless_session_t>& item : sessions_) {
    outgoing_session_t& session = item->session();
    const std::uint32_t state = session.state();
    if (!item->reported_running && state == outgoing_session_t::state_t::state_running) {
      item->reported_running = true;
      ran_.store(true);
      events_.report("session started");
    }
    if (item->reported_running && !item->reported_end) watch_vpn(*item);
    // What the paste command would paste.
    const std::uint64_t offer = session.peer_information().clipboard_transfer_id;
    if (offer != 0 && offer != item->reported_offer) {
      item->reported_offer = offer;
      events_.report("clipboard files offered");
    }
    if (!item->reported_end && !item->reported_running && watch_accept_wait(*item)) {
      item->reported_end = true;
      events_.report("session ended: nobody accepted it within %u s",
                     options_.accept_wait_ms / 1000);
      dispatcher_.poster()->post(
          base::ret_method_t<void>([&session] { session.close_and_destroy(); }), nullptr);
    }
    if (!item->reported_end && item->ended()) {
      item->reported_end = true;
      const result_t result = item->end_result();
      if (!options_.frame_dump.empty()) item->save_frame(options_.frame_dump);
      events_.report("session ended %d.%u", result.category, result.code);
      // A session whose peer restarts stays, as its window would, until
      // the peer is back and a new session replaces it.
      if (session.waits_for_restarted_peer()) {
        events_.report("session waits for the restarted peer");
        continue;
      }
      // A window's user reads the end there and closes it.
      if (item->has_window()) continue;
      dispatcher_.poster()->post(
          base::ret_method_t<void>([&session] { session.close_and_destroy(); }), nullptr);
    }
  }
}

void headless_sessions_t::watch_vpn(headless_session_t& item) {
  outgoing_session_t& session = item.session();
  const session_peer_info_t info = session.peer_information();
  base::ip_address_t server_end, client_end;
  const bool ends = session.vpn_addresses(server_end, client_end);
  const std::string line =
      info.vpn_connected != 0 && ends
          ? std::string("vpn connected: client end ") + client_end.to_string().c_str() +
                ", server end " + server_end.to_string().c_str()
          : std::string(info.vpn_connected != 0 ? "vpn connecting" : "vpn offline");
  if (line != item.vpn_line && !(item.vpn_line.empty() && line == "vpn offline")) {
    events_.report("%s", line.c_str());
  }
  item.vpn_line = line;
  // Traffic at most once a second, when it grew.
  const auto now = std::chrono::steady_clock::now();
  if (info.vpn_connected == 0 || now - item.vpn_traffic_reported < std::chrono::seconds(1)) return;
  if (info.vpn_bytes_sent == item.vpn_sent && info.vpn_bytes_received == item.vpn_received) return;
  item.vpn_sent = info.vpn_bytes_sent;
  item.vpn_received = info.vpn_bytes_received;
  item.vpn_traffic_reported = now;
  events_.report("vpn traffic: %llu bytes sent, %llu received",
                 static_cast<unsigned long long>(item.vpn_sent),
                 static_cast<unsigned long long>(item.vpn_received));
}

bool headless_sessions_t::watch_accept_wait(headless_session_t& item) {
  const std::optional<std::chrono::steady_clock::time_point> began = item.accept_wait_began();
  if (!began) return false;
  if (!item.reported_accept_wait) {
    item.reported_accept_wait = true;
    const base::string_t own_id = hooks_.own_id();
    // The accept window of this machine is a window: none runs here.
    const bool to_itself = !own_id.empty() && own_id == item.address();
    events_.report("session waits up to %u s for the user at %s to accept it%s",
                   options_.accept_wait_ms / 1000, item.address().c_str(),
                   to_itself ? " (this machine itself: its accept window does not run here)" : "");
  }
  return std::chrono::steady_clock::now() - *began >=
         std::chrono::milliseconds(options_.accept_wait_ms);
}

void headless_sessions_t::close_all() {
  list_t closing;
  {
    std::lock_guard<std::mutex> guard(lock_);
    closing.swap(sessions_);
  }
  for (std::unique_ptr<headless_session_t>& session : closing) {
    // A session that runs as the stop comes ran, whether or not the watch saw it yet.
    if (session->session().running()) ran_.store(true);
    session->session().set_destroy_handler(nullptr);
    session->session().close(false, true);
    if (!session->reported_end) {
      session->reported_end = true;
      if (!options_.frame_dump.empty()) session->save_frame(options_.frame_dump);
      const result_t result = session->end_result();
      events_.report("session ended %d.%u", result.category, result.code);
    }
  }
}

}  // namespace app
