// The test relay's in-app messages: the message server under the relay's
// lock, and the client events its links sent.

#include "testing/test_relay.h"

namespace testing {

void test_relay_t::set_message(const relay_message_spec_t& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.set_message(message);
}

void test_relay_t::remove_message(std::uint32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.remove_message(channel);
}

std::vector<relay_message_request_t> test_relay_t::message_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.requests();
}

std::vector<std::pair<std::uint32_t, std::string>> test_relay_t::client_events() const {
  std::vector<std::pair<std::uint32_t, std::string>> events;
  for (const frame_record_t& frame : frames()) {
    if (!frame.from_client || frame.type != 0x31 || frame.raw.size() < 2) continue;
    const bytes_t packet(frame.raw.begin() + 2, frame.raw.end());
    std::uint32_t kind = 0;
    std::string text;
    if (read_client_event(packet, kind, text)) events.emplace_back(kind, text);
  }
  return events;
}

}  // namespace testing
