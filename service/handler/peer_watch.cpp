/*
 * Keeps counted watches and asks the relay about them on a timer. run_peer_watcher waits for its
 * timer, runs one run_watch_pass and only then starts the timer again, so passes never overlap.
 * The list and the stop flag are held by reference and may change while a relay request waits.
 */
#include "service/handler/peer_watch.h"

#include "fiber/fiber.h"
#include "fiber/timer.h"

namespace app {

void peer_watch_list_t::add(std::uint32_t client_id, std::uint32_t mode,
                            const base::auto_blob_t& correlation) {
  for (peer_watch_t& entry : entries_) {
    if (entry.client_id == client_id && entry.mode == mode) {
      // A repeat keeps the correlation of the first add; the new one is dropped.
      ++entry.count;
      return;
    }
  }
  entries_.push_back({client_id, mode, 1, correlation});
}

void peer_watch_list_t::remove(std::uint32_t client_id, std::uint32_t mode) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->client_id != client_id || it->mode != mode) continue;
    if (it->count <= 1) {
      entries_.erase(it);
    } else {
      --it->count;
    }
    return;
  }
}

void run_watch_pass(peer_watch_list_t& list, i_peer_relay_t& relay,
                    const peer_answer_sink_t& answer, const bool& stop) {
  const std::vector<peer_watch_t> pass = list.entries();
  for (const peer_watch_t& entry : pass) {
    // Checked before each request: a stop set while one waits still lets its answer through, but
    // no further request starts.
    if (stop) return;
    const tqnet::net_address_t address(entry.client_id);
    tqnet::peer_info_t peer;
    const result_t result = relay.request_peer_info(address, peer, entry.correlation);
    if (result_is_success(result)) answer(result, peer, address);
    // A plain watch stays on the list whatever the relay said.
    if (entry.mode != 1) continue;
    if (result_is_success(result) && wants_wake(peer)) {
      relay.request_wake(entry.client_id);
    } else {
      // Takes off one count, not the entry: a watch added twice lasts two such passes.
      list.remove(entry.client_id, 1);
    }
  }
}

void run_peer_watcher(peer_watch_list_t& list, i_peer_relay_t& relay,
                      const peer_answer_sink_t& answer, const bool& stop, base::logger_t& log) {
  log.info("Peer watcher started");
  fiber::timer_t timer;
  timer.start(watcher_first_pass_ms);
  while (!stop) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) break;
    // Other messages are dropped without touching the timer, so they do not delay the next pass.
    if (!fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) continue;
    run_watch_pass(list, relay, answer, stop);
    timer.start(watcher_pass_interval_ms);
  }
  log.info("Peer watcher ended");
}

}  // namespace app
