#pragma once
// The consent records of every user of the machine, kept in system.conf:
// the records not yet acknowledged by the relay, in arrival order, and the
// active consent of each user key ("r1;r2;" text forms of both).

#include <cstdint>
#include <map>
#include <vector>

#include "base/logging/logger.h"
#include "config/store/config_item.h"
#include "protocol/records/telemetry_records.h"

namespace app {

class consent_store_t {
 public:
  // Loads both lists.
  explicit consent_store_t(config::config_provider_t* provider);

  // Appended as unacknowledged; a non-zero value becomes the user key's
  // active record, a zero value removes it.
  void add(const consent_record_t& record);
  // Drops the first unacknowledged record of the same client, user key and
  // time (the value is not compared).
  void ack(const consent_record_t& record);
  bool has_active() const { return !active_.empty(); }
  std::uint32_t max_value() const;
  // The active record's value of a user key, 0 when it has none.
  std::uint32_t active_value(std::uint16_t user_key) const;
  void clear();

  const std::vector<consent_record_t>& unacked() const { return unacked_; }
  const std::map<std::uint16_t, consent_record_t>& active() const { return active_; }

 private:
  void persist();

  base::logger_t logger_;
  config::config_item_t<base::string_t> unacked_item_;
  config::config_item_t<base::string_t> active_item_;
  std::vector<consent_record_t> unacked_;
  std::map<std::uint16_t, consent_record_t> active_;
};

}  // namespace app
