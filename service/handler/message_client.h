#pragma once
// One link's in-app messages: its process's message requests (0x35) become
// relay message requests (0x2f, the account token as the attachment, never
// logged) whose replies (0x30) go back as 0x36; its image fetches (0x3d)
// are taken from the relay as named blobs into the link user's image
// folder and answered with 0x3e; its events (0x47) go to the relay as
// client events. Runs on the link's fiber.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "base/logging/logger.h"
#include "net/packet_msg.h"
#include "relay/link/main_relay_conn.h"
#include "service/handler/message_event_reporter.h"

namespace app {

class message_request_packet_t;
class message_event_packet_t;
class notice_request_packet_t;

struct message_client_options_t {
  // The relay connection the link was made with (may be null).
  tqnet::main_relay_conn_ref_t relay;
  // Whether a main relay connection exists now.
  std::function<bool()> relay_up;
  // Packets for the link's process.
  std::function<void(const tqnet::packet_t&)> send;
  // The link's kernel-verified uid and that user's data directory (empty:
  // this service does not fetch images for the user).
  std::uint32_t uid = 0;
  base::string_t user_data_dir;
  // Set when root fetches for another user: that user's home, from which
  // the folder is reached.
  base::string_t user_home;
  base::string_t version;
};

class message_client_t {
 public:
  explicit message_client_t(message_client_options_t options);

  void on_request(const message_request_packet_t& request);
  void on_event(const message_event_packet_t& event);
  void on_fetch(const notice_request_packet_t& fetch);
  // A relay answer to a posted request; false when the request was not one
  // of this client's.
  bool on_reply(std::uint32_t number, const result_t& result, const tqnet::packet_ref_t& reply);

 private:
  // Status 1: the file is complete; 3: the fetch failed.
  void answer_fetch(const notice_request_packet_t& fetch, std::uint8_t status);

  base::logger_t log_{"messages"};
  message_client_options_t options_;
  message_event_reporter_t reporter_;
  // Posted message requests by request number: their channel and language.
  std::map<std::uint32_t, std::pair<std::uint32_t, base::string_t>> requests_;
};

}  // namespace app
