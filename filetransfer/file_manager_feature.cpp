/*
 * Puts the peer's records in sequence order, then routes them: reports and answers go to the
 * remote endpoint, other requests to a dispatcher over the local endpoint. A request reaches the
 * dispatcher only when the switch is on and an earlier offer covers it. The dispatcher's replies
 * come back through send(), which opens the listed files for reading, so a pull runs as offer,
 * preparation, reply, block reads. The remote endpoint, the dispatcher and the operation reports
 * share one sequence counter. Separate mutexes guard the arrival order, the offers and the
 * creation of the local side.
 */
#include "filetransfer/file_manager_feature.h"

#include <algorithm>
#include <string>

#include "filetransfer/file_manager_reports.h"
#include "filetransfer/file_manager_switch.h"
#include "filetransfer/peer_names.h"

namespace app {
namespace {

using kind = file_request_dispatcher_t;

// Sorted so that an offer and a later preparation compare equal in any order: {"b", "a"} and {"a",
// "b"} both give {"a", "b"}. Duplicates stay, and a null list gives an empty vector.
std::vector<std::string> sorted_names(const name_list_t& names) {
  std::vector<std::string> out;
  if (names) {
    for (const base::string_t& name : *names) out.emplace_back(name.c_str());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> sorted_names(const base::data::array_t<base::string_t>& names) {
  std::vector<std::string> out;
  for (const base::string_t& name : names) out.emplace_back(name.c_str());
  std::sort(out.begin(), out.end());
  return out;
}

// The sequence number travels in the channel id; the cast keeps its low byte, the same width as
// expected_.
std::uint8_t sequence_of(const tqnet::packet_t& packet) {
  return static_cast<std::uint8_t>(packet.channel_id());
}

}  // namespace

// The switch is read once here, so a later change of the setting does not reach this feature.
// remote_ is given the address of sequence_, which must therefore stay declared before it.
file_manager_feature_t::file_manager_feature_t(i_packet_sink_t* sink,
                                               config::config_provider_t* provider,
                                               std::uint16_t peer_os)
    : logger_("file_manager_feature"),
      sink_(sink),
      switch_on_(file_manager_switch_on(provider, true)),
      backslash_peer_(separates_with_backslash(peer_os)),
      remote_(sink, &sequence_) {
  remote_.set_offer_listener([this](const name_list_t& selection) {
    std::lock_guard<std::mutex> hold(offers_mutex_);
    // The same selection offered twice is stored twice, and so allows two preparations.
    offers_.push_back(sorted_names(selection));
  });
}

file_manager_feature_t::~file_manager_feature_t() {
  remote_.stop();
  // The dispatcher was built on the raw pointer to the local endpoint, so it goes while that
  // endpoint still exists.
  dispatcher_.reset();
  if (local_) {
    local_->remove_listener(this);
    local_->stop();
  }
}

// Made on the first call, from whichever side needs it first. The reference stays good until the
// destructor, since nothing else resets local_.
local_file_transfer_t& file_manager_feature_t::local() {
  std::lock_guard<std::mutex> hold(local_mutex_);
  if (!local_) {
    local_ = std::make_unique<local_file_transfer_t>();
    local_->add_listener(this);
  }
  return *local_;
}

void file_manager_feature_t::deliver(const base::auto_acquire_t<tqnet::packet_t>& packet) {
  if (!packet) return;
  // Done before the ordering, so a record that has to wait is already converted and is not
  // converted again at its turn.
  if (backslash_peer_) read_backslash_names(*packet);
  // Held through handle() as well, so records delivered from several threads are still served one
  // at a time.
  std::lock_guard<std::mutex> hold(order_mutex_);
  // With 5 expected, a 7 is put aside; 5 is handled, and when 6 comes the loop below takes 7 right
  // after it.
  if (sequence_of(*packet) != expected_) {
    if (waiting_.size() >= waiting_limit) {
      logger_.error("%zu records wait for number %u: they are dropped", waiting_.size(), expected_);
      waiting_.clear();
    }
    waiting_.push_back(packet);
    return;
  }
  handle(*packet);
  // Wraps from 255 to 0, as the byte in the records does.
  ++expected_;
  for (;;) {
    const auto next = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& waiting) {
      return sequence_of(*waiting) == expected_;
    });
    if (next == waiting_.end()) return;
    // A reference of its own keeps the packet alive, because the erase drops the one in the list.
    const base::auto_acquire_t<tqnet::packet_t> taken = *next;
    waiting_.erase(next);
    handle(*taken);
    ++expected_;
  }
}

void file_manager_feature_t::handle(const tqnet::packet_t& packet) {
  // The id decides the cast, which is unchecked.
  if (packet.id() == 0x28) {
    handle_request(static_cast<const file_transfer_packet_28_t&>(packet));
  } else if (packet.id() == 0x29) {
    remote_.handle_report(static_cast<const file_transfer_packet_29_t&>(packet));
  } else {
    logger_.warning("packet of type 0x%x is no file-manager record", packet.id());
  }
}

void file_manager_feature_t::peer_process_replaced() {
  {
    std::lock_guard<std::mutex> hold(order_mutex_);
    expected_ = 0;
    waiting_.clear();
    sequence_.reset();
  }
  {
    std::lock_guard<std::mutex> hold(offers_mutex_);
    offers_.clear();
    prepare_ids_.clear();
    readable_files_.clear();
  }
  // Called with both locks released: it calls the panes back, and one that starts an upload there
  // would enter the offer listener, which locks offers_mutex_ itself.
  remote_.fail_pending();
}

bool file_manager_feature_t::offered(const file_transfer_packet_28_t& packet) {
  std::lock_guard<std::mutex> hold(offers_mutex_);
  switch (packet.record_type) {
    case kind::kind_prepare: {
      // The whole selection has to match: an offer of {a, b} does not cover a preparation of {a}.
      // The match is erased, so each offer serves one preparation.
      const auto found = std::find(offers_.begin(), offers_.end(), sorted_names(packet.paths));
      if (found == offers_.end()) return false;
      offers_.erase(found);
      // Noted before the dispatch, so that send() recognises the reply.
      prepare_ids_.insert(packet.request_id);
      return true;
    }
    case kind::kind_read_block:
    case kind::kind_close_file:
      // value3 carries the file id in both kinds of request.
      return readable_files_.count(packet.value3) != 0;
    case kind::kind_cancel:
      // Only ever reaches a request that was let through.
      return true;
    default:
      return false;
  }
}

void file_manager_feature_t::handle_request(const file_transfer_packet_28_t& packet) {
  // Comes before the switch test, so this side's own requests still get their answers when serving
  // is off.
  if (remote_.handle_answer(packet)) return;
  if (!switch_on_) {
    logger_.warning("the file manager is off: request %u of kind %u dropped", packet.request_id,
                    packet.record_type);
    return;
  }
  if (!offered(packet)) {
    logger_.warning(
        "the peer's request %u of kind %u is refused: this side only serves what it "
        "offered",
        packet.request_id, packet.record_type);
    return;
  }
  // Called before the lock below, since local() takes the same non-recursive mutex.
  local();
  {
    std::lock_guard<std::mutex> hold(local_mutex_);
    if (!dispatcher_)
      dispatcher_ = std::make_unique<file_request_dispatcher_t>(
          local_.get(), static_cast<i_packet_sink_t*>(this), &sequence_);
  }
  if (!dispatcher_->dispatch(packet))
    logger_.warning("request of kind %u is not served", packet.record_type);
}

void file_manager_feature_t::send(const tqnet::packet_t& packet, std::uint8_t queue,
                                  std::uint32_t channel) {
  if (packet.id() == 0x28) {
    const auto& reply = static_cast<const file_transfer_packet_28_t&>(packet);
    if (reply.record_type == kind::kind_prepare_reply) {
      std::lock_guard<std::mutex> hold(offers_mutex_);
      // Erasing the id makes one reply per admitted preparation open files; a second with the same
      // id adds none.
      if (prepare_ids_.erase(reply.request_id) != 0) {
        for (const file_info_t& entry : reply.entries) {
          if (entry.entry_id() != file_info_t::no_id) readable_files_.insert(entry.entry_id());
        }
      }
    }
  }
  // Sent after the ids are stored, so a read that follows the reply at once already finds its
  // file.
  sink_->send(packet, queue, channel);
}

void file_manager_feature_t::on_file_op_event(std::uint32_t event, const file_op_ref_t& record) {
  // Returns before a sequence number is drawn; a number spent on an unsent report would leave a
  // gap in the peer's order.
  if (record->kind() == file_op_t::kind_delete && record->local_only()) return;
  sink_->send(op_report_record(sequence_.next_sequence(), event, *record), report_queue,
              default_channel);
}

}  // namespace app
