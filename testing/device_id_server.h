#pragma once
// The test relay's device identity service: a request for a new id (0x4e
// kind 0) gets a fresh id with a tag, a credential and the interval; a
// validation (kind 1) is valid when the tag and credential are those it
// gave with an id it has not revoked. Tests revoke ids, set the interval
// and script failures; every request is kept with its arrival time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/relay_wire.h"

namespace testing {

struct device_id_request_t {
  bool ok = false;
  std::uint32_t request_id = 0;
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;
  std::uint8_t tag = 0;
  bytes_t credential;
  std::string custom_client_id;
  std::map<std::string, std::string> report;
  std::chrono::steady_clock::time_point at;
};

// Reads a 0x4e packet (type byte first); ok false when it is cut short.
device_id_request_t decode_device_id_request(const bytes_t& packet);

class device_id_server_t {
 public:
  using send_t = std::function<void(const bytes_t& packet)>;
  enum failure_t { none, refused, silence };

  void set_interval_ms(std::uint32_t ms);
  // The next `count` requests of `kind` fail so.
  void script_failures(std::uint8_t kind, failure_t failure, std::uint32_t count);
  void revoke(const std::string& device_id);

  void handle(const bytes_t& packet, const send_t& send);

  std::vector<device_id_request_t> requests() const;
  // The ids given, oldest first.
  std::vector<std::string> issued() const;

 private:
  struct issued_t {
    std::string id;
    std::uint8_t tag = 0;
    bytes_t credential;
    bool revoked = false;
  };

  mutable std::mutex mutex_;
  std::uint32_t interval_ms_ = 3600000;
  std::map<std::uint8_t, std::pair<failure_t, std::uint32_t>> failures_;
  std::vector<issued_t> issued_;
  std::vector<device_id_request_t> requests_;
};

}  // namespace testing
