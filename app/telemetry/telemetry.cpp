#include "app/telemetry/telemetry.h"

#include <algorithm>
#include <cinttypes>
#include <map>

#include "app/telemetry/consent_text.h"
#include "app/telemetry/usage_payload.h"
#include "base/error/exception.h"
#include "base/time/time_values.h"
#include "base/wire/data_writer.h"
#include "base/wire/wire.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"

namespace app {
namespace {

constexpr std::uint8_t control_category = 255;
constexpr std::uint32_t all_consents = 0xFFFFFFFFu;
// Fixed bytes an event and its framing take beyond its name and payload.
constexpr std::int64_t event_overhead = 74;
constexpr std::uint64_t consent_interval_us = 1000000;
constexpr std::uint64_t ack_wait_us = 6000000;

base::auto_blob_t blob_of(const base::byte_buffer_t& buffer) {
  return base::auto_blob_t(buffer.peek(buffer.size()), buffer.size());
}

void write_event(base::byte_buffer_t& buffer, const usage_event_t& event) {
  base::prot::data_writer_be_t writer(buffer);
  base::prot::write_fields_of(event, writer);
}

}  // namespace

telemetry_t::telemetry_t(clock_t clock)
    : logger_("telemetry"),
      clock_(clock ? std::move(clock) : clock_t(&base::wall_clock_us)),
      batch_(batch_limit) {}

telemetry_t::~telemetry_t() = default;

void telemetry_t::start(i_telemetry_link_t* link, config::config_provider_t* provider) {
  // This platform has no payload reader: the hello's payload stays empty.
  link_ = link;
  provider_ = provider;
  state_ = state_started;
  reset_filters();
  feature_ = std::make_unique<config::config_item_t<bool>>(
      provider, config::config_location_service, "tq.features.telemetry",
      config::config_callback_t(this, &telemetry_t::on_feature_changed));
  client_id_ = std::make_unique<config::config_item_t<std::uint32_t>>(
      provider, config::config_location_service, "tq.tqnet.id");
  last_cid_ = std::make_unique<config::config_item_t<std::uint32_t>>(
      provider, config::config_location_service, "tq.telemetry.last_cid");
  store_ = std::make_unique<consent_store_t>(provider);
  std::uint32_t last = 0;
  try {
    last = last_cid_->get();
  } catch (const base::exception_t&) {
    // logged by the item; counts as no earlier id
  }
  const std::uint32_t current = client_id();
  if (last == current) return;
  if (last != 0) queue_event(make(4, 4, "CID reset", usage_payload_t().to_text()), 0);
  logger_.info("Client id changed from %u to %u: consents cleared", last, current);
  last_cid_->set(current);
  store_->clear();
}

bool telemetry_t::feature_on() {
  if (!feature_) return false;
  try {
    return feature_->get();
  } catch (const base::exception_t&) {
    return false;  // logged by the item
  }
}

std::uint32_t telemetry_t::client_id() {
  if (!client_id_) return 0;
  try {
    return client_id_->get();
  } catch (const base::exception_t&) {
    return 0;  // logged by the item
  }
}

usage_event_ref_t telemetry_t::make(std::uint8_t category, std::uint8_t subcategory,
                                    const char* name, const base::string_t& payload_text) {
  usage_event_ref_t event(new usage_event_t);
  event->time = now();
  event->sequence = static_cast<std::uint16_t>(++counter_);
  event->category = category;
  event->subcategory = subcategory;
  event->name = name;
  event->payload = payload_text;
  return event;
}

base::string_t telemetry_t::sending_payload() const {
  usage_payload_t payload;
  payload.add("server_enabled_sending", server_enabled_sending_ ? "true" : "false");
  return payload.to_text();
}

void telemetry_t::submit_packet(const usage_event_packet_t& packet, std::uint32_t uid) {
  if (!packet.event) return;
  const auto [owner, first] = key_owners_.emplace(packet.event->user_key, uid);
  if (!first && owner->second != uid && packet.event->category == control_category &&
      packet.event->name == "consent_update") {
    logger_.warning("Consent update for user key %u from uid %u refused: the key is uid %u's",
                    unsigned{packet.event->user_key}, uid, owner->second);
    return;
  }
  submit(packet.event, packet.value);
}

void telemetry_t::submit(const usage_event_ref_t& event, std::uint32_t consent,
                         bool queued_already) {
  if (!feature_on()) return;
  if (state_ == state_started) {
    queue_event(event, consent);
    send_hello();
    send_consents();
    submit(make(control_category, 1, "login", usage_payload_t().to_text()), all_consents);
    queued_already = true;
  }
  if (event->category == control_category && handle_control(event)) return;
  if (!store_ || !store_->has_active()) return;
  if (state_ == state_hello_sent) {
    if (!queued_already) queue_event(event, consent);
  } else if (state_ == state_configured) {
    if (!queued_already) filter_and_batch(event, consent);
  }
}

bool telemetry_t::handle_control(const usage_event_ref_t& event) {
  if (event->name == "consent_update") {
    on_consent_update(event);
    return true;
  }
  if (event->name == "do_tel_check") {
    if (!store_ || !store_->has_active()) return true;
    if (state_ == state_hello_sent && queue_.size() == queue_limit) {
      send_hello();
    } else if (state_ == state_configured && in_flight_since_ != 0 &&
               now() - in_flight_since_ > ack_wait_us) {
      send_now(make(control_category, 0, "ack_pls", usage_payload_t().to_text()));
    }
    return true;
  }
  return false;  // "consent_clear" and the rest go on as ordinary events
}

void telemetry_t::on_consent_update(const usage_event_ref_t& event) {
  std::map<base::string_t, base::string_t> pairs;
  consent_record_t record;
  const bool read =
      read_payload_text(event->payload, pairs) && consent_from_text(pairs["consent"], record);
  if (!read) {
    logger_.warning("Unreadable consent update of user key %u: taken as a withdrawal",
                    unsigned{event->user_key});
    record = {client_id(), event->user_key, event->time, 0};
  } else {
    record.client_id = client_id();
    record.user_key = event->user_key;
  }
  if (!store_ || record.value == store_->active_value(record.user_key)) return;
  const bool had_active = store_->has_active();
  store_->add(record);
  if (had_active != store_->has_active()) on_feature_changed();
  send_consents();
}

void telemetry_t::filter_and_batch(const usage_event_ref_t& event, std::uint32_t consent) {
  const auto pair = subcategory_filters_.find(
      static_cast<std::uint16_t>(event->category * 256 + event->subcategory));
  const filter_entry_t first = pair == subcategory_filters_.end() ? filter_entry_t{} : pair->second;
  if (first.level == 0 || (first.mask & ~consent) != 0) return;
  const auto whole = category_filters_.find(event->category);
  const filter_entry_t second = whole == category_filters_.end() ? filter_entry_t{} : whole->second;
  if (second.level == 0 || (second.mask & ~consent) != 0) return;
  if (first.level == 255 && second.level == 255) return;  // the server named neither
  // Signed: a large event makes the room negative instead of wrapping.
  const std::int64_t room = static_cast<std::int64_t>(batch_limit) - event->name.length() -
                            event->payload.length() - event_overhead;
  if (room < 0) {
    logger_.warning("Usage event \"%s\" too large for a batch; dropped", event->name.c_str());
    return;
  }
  if (room < static_cast<std::int64_t>(batch_.size())) {
    if (in_flight_since_ != 0) {
      queue_event(event, consent);
      return;
    }
    logger_.info("Batch full: sending %u bytes", batch_.size());
    flush();
  }
  event->client_id = client_id();
  write_event(batch_, *event);
}

void telemetry_t::queue_event(const usage_event_ref_t& event, std::uint32_t consent) {
  if (queue_.size() >= queue_limit) queue_.pop_front();
  queue_.push_back({event, consent});
}

void telemetry_t::replay_queue() {
  std::deque<queued_t> waiting;
  waiting.swap(queue_);
  for (const queued_t& entry : waiting) submit(entry.event, entry.consent);
}

void telemetry_t::flush() {
  if (!feature_on() || state_ != state_configured || batch_.empty()) return;
  in_flight_since_ = now();
  if (link_)
    link_->post(base::auto_acquire_t<telemetry_packet_t>(new telemetry_packet_t(blob_of(batch_))));
  batch_ = base::byte_buffer_t(batch_limit);
}

void telemetry_t::send_now(const usage_event_ref_t& event) {
  if (!feature_on()) return;
  event->client_id = client_id();
  base::byte_buffer_t alone;
  write_event(alone, *event);
  if (link_)
    link_->post(base::auto_acquire_t<telemetry_packet_t>(new telemetry_packet_t(blob_of(alone))));
}

void telemetry_t::send_hello() {
  if (!feature_on()) return;
  const std::uint32_t highest = store_ ? store_->max_value() : 0;
  if (link_)
    link_->post(base::auto_acquire_t<telemetry_packet_t>(
        new telemetry_packet_t(highest, identity_text_, hello_payload_)));
  state_ = state_hello_sent;
}

void telemetry_t::send_consents() {
  if (!feature_on() || !store_) return;
  const std::vector<consent_record_t>& unacked = store_->unacked();
  if (unacked.empty()) return;
  if (last_consent_send_ != 0 && now() - last_consent_send_ < consent_interval_us) return;
  const std::size_t count = std::min<std::size_t>(unacked.size(), consents_per_request);
  const std::vector<consent_record_t> first(unacked.begin(), unacked.begin() + count);
  if (link_) link_->post(base::auto_acquire_t<telemetry_packet_t>(new telemetry_packet_t(first)));
  logger_.info("Sent %zu consent records", count);
  last_consent_send_ = now();
}

void telemetry_t::on_feature_changed() {
  if (!feature_on()) return;
  if (store_ && store_->has_active()) {
    logger_.info("Telemetry consented: hello");
    send_hello();
    return;
  }
  logger_.info("No consent left: telemetry disabled");
  batch_ = base::byte_buffer_t(batch_limit);
  send_now(make(control_category, 0, "telemetry_disabled", sending_payload()));
}

void telemetry_t::reset_filters() {
  subcategory_filters_.clear();
  category_filters_.clear();
  category_filters_[control_category] = {1, 0};
}

void telemetry_t::on_reply(const telemetry_reply_packet_t& reply) {
  switch (reply.kind) {
    case 3: {
      logger_.info("Telemetry configuration with %zu entries", reply.items.size());
      server_enabled_sending_ = !reply.items.empty();
      reset_filters();
      for (const telemetry_filter_t& entry : reply.items) {
        const filter_entry_t value{entry.level, entry.mask};
        if (entry.kind == telemetry_filter_t::kind_category) {
          category_filters_.emplace(entry.category, value);
        } else if (entry.kind == telemetry_filter_t::kind_subcategory) {
          subcategory_filters_.emplace(
              static_cast<std::uint16_t>(entry.category * 256 + entry.subcategory), value);
        } else {
          continue;
        }
        logger_.info("Filter %s %u/%u: level %u mask 0x%08" PRIx32,
                     entry.kind == telemetry_filter_t::kind_category ? "category" : "subcategory",
                     unsigned{entry.category}, unsigned{entry.subcategory}, unsigned{entry.level},
                     entry.mask);
      }
      state_ = state_configured;
      in_flight_since_ = 0;
      replay_queue();
      break;
    }
    case 4:
      logger_.info("Telemetry batch accepted");
      in_flight_since_ = 0;
      replay_queue();
      break;
    case 6:
      for (const consent_record_t& record : reply.records) {
        logger_.info("Consent acknowledged: %s", consent_to_text(record).c_str());
        if (store_) store_->ack(record);
      }
      last_consent_send_ = 0;
      break;
    default:
      logger_.info("Telemetry reply of kind %u ignored", unsigned{reply.kind});
      break;
  }
}

void telemetry_t::logoff() {
  submit(make(control_category, 2, "logoff", sending_payload()), all_consents);
  flush();
}

}  // namespace app
