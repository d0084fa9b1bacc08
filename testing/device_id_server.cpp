#include "testing/device_id_server.h"

namespace testing {

namespace {
constexpr std::uint8_t code_success = 1;
constexpr std::uint8_t code_refused = 23;
}  // namespace

device_id_request_t decode_device_id_request(const bytes_t& packet) {
  device_id_request_t request;
  request.at = std::chrono::steady_clock::now();
  wire_reader_t r(packet, 2);  // type and revision
  request.request_id = r.u32();
  request.kind = static_cast<std::uint8_t>(r.u8());
  request.flags = static_cast<std::uint8_t>(r.u8());
  if (request.kind == 1) {
    if (request.flags & 2) request.custom_client_id = r.str();
    request.tag = static_cast<std::uint8_t>(r.u8());
    request.credential = r.buf();
  } else if (request.kind == 0) {
    if (request.flags & 1) request.credential = r.buf();
    if (request.flags & 2) request.custom_client_id = r.str();
    const std::uint32_t count = r.u32();
    for (std::uint32_t i = 0; i < count && r.ok() && r.left() > 0; ++i) {
      std::string key = r.str();
      std::string value = r.str();
      if (r.ok()) request.report[key] = value;
    }
  }
  request.ok = r.ok();
  return request;
}

void device_id_server_t::set_interval_ms(std::uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  interval_ms_ = ms;
}

void device_id_server_t::script_failures(std::uint8_t kind, failure_t failure,
                                         std::uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[kind] = {failure, count};
}

void device_id_server_t::revoke(const std::string& device_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (issued_t& given : issued_)
    if (given.id == device_id) given.revoked = true;
}

void device_id_server_t::handle(const bytes_t& packet, const send_t& send) {
  const device_id_request_t request = decode_device_id_request(packet);
  wire_writer_t w;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    if (!request.ok || request.kind > 1) return;  // unreadable: no answer
    failure_t failure = none;
    auto scripted = failures_.find(request.kind);
    if (scripted != failures_.end() && scripted->second.second > 0) {
      failure = scripted->second.first;
      --scripted->second.second;
    }
    if (failure == silence) return;
    w.u8(0x4f).u8(0).u8(failure == refused ? code_refused : code_success).u32(request.request_id);
    if (failure == refused) {
      // A failed reply ends after its kind.
      w.u8(0xff);
    } else if (request.kind == 0) {
      issued_t given;
      given.id = "device-" + std::to_string(issued_.size() + 1);
      given.tag = static_cast<std::uint8_t>(issued_.size() + 1);
      given.credential = bytes_t{0xc0, 0xde, static_cast<std::uint8_t>(issued_.size())};
      w.u8(0).str(given.id).u8(given.tag).buf(given.credential).u32(interval_ms_);
      issued_.push_back(given);
    } else {
      bool valid = false;
      for (const issued_t& given : issued_) {
        if (!given.revoked && given.tag == request.tag && given.credential == request.credential)
          valid = true;
      }
      w.u8(1).u8(valid ? 1 : 0).u32(interval_ms_);
    }
  }
  send(w.take());
}

std::vector<device_id_request_t> device_id_server_t::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> device_id_server_t::issued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> ids;
  for (const issued_t& given : issued_) ids.push_back(given.id);
  return ids;
}

}  // namespace testing
