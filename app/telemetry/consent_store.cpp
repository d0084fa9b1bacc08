#include "app/telemetry/consent_store.h"

#include <algorithm>

#include "app/telemetry/consent_text.h"
#include "base/containers/array.h"
#include "base/error/exception.h"
#include "base/strings/text_split.h"
#include "config/store/config_location.h"

namespace app {
namespace {

std::vector<consent_record_t> parse_list(const base::string_t& text) {
  std::vector<consent_record_t> records;
  base::data::array_t<base::string_t> pieces;
  base::split(text, ';', false, pieces);
  for (const base::string_t& piece : pieces) {
    consent_record_t record;
    consent_from_text(piece, record);  // a bad piece still counts, as far as it reads
    records.push_back(record);
  }
  return records;
}

base::string_t read_item(config::config_item_t<base::string_t>& item) {
  try {
    return item.get();
  } catch (const base::exception_t&) {
    return base::string_t();  // logged by the item
  }
}

}  // namespace

consent_store_t::consent_store_t(config::config_provider_t* provider)
    : logger_("telemetry"),
      unacked_item_(provider, config::config_location_system, "tq.telemetry.unacked_consents"),
      active_item_(provider, config::config_location_system, "tq.telemetry.active_consents") {
  unacked_ = parse_list(read_item(unacked_item_));
  for (const consent_record_t& record : parse_list(read_item(active_item_)))
    active_[record.user_key] = record;
  logger_.info("Consent store: %zu unacknowledged, %zu active", unacked_.size(), active_.size());
}

void consent_store_t::add(const consent_record_t& record) {
  unacked_.push_back(record);
  if (record.value != 0) {
    active_[record.user_key] = record;
  } else {
    active_.erase(record.user_key);
  }
  persist();
}

void consent_store_t::ack(const consent_record_t& record) {
  const auto at = std::find_if(unacked_.begin(), unacked_.end(), [&](const consent_record_t& r) {
    return r.client_id == record.client_id && r.user_key == record.user_key &&
           r.time == record.time;
  });
  if (at == unacked_.end()) return;
  unacked_.erase(at);
  persist();
}

std::uint32_t consent_store_t::max_value() const {
  std::uint32_t max = 0;
  for (const auto& [key, record] : active_) max = std::max(max, record.value);
  return max;
}

std::uint32_t consent_store_t::active_value(std::uint16_t user_key) const {
  const auto at = active_.find(user_key);
  return at == active_.end() ? 0 : at->second.value;
}

void consent_store_t::clear() {
  unacked_.clear();
  active_.clear();
  persist();
}

void consent_store_t::persist() {
  base::string_t unacked, active;
  for (const consent_record_t& record : unacked_) unacked += consent_to_text(record) + ";";
  for (const auto& [key, record] : active_) active += consent_to_text(record) + ";";
  unacked_item_.set(unacked);
  active_item_.set(active);
}

}  // namespace app
