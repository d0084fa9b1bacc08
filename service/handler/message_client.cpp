#include "service/handler/message_client.h"

#include <utility>

#include "base/time/time_values.h"
#include "net/packets/relay_replies.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/message_packets.h"
#include "protocol/service/message_relay_map.h"
#include "relay/link/relay_download.h"
#include "service/handler/message_images.h"

namespace app {
namespace {

// Collects a blob's chunks up to the size cap.
class image_sink_t : public tqnet::download_listener_t {
 public:
  void on_data(const base::auto_blob_t& bytes) override {
    if (too_large || std::uint64_t{collected.size()} + bytes.size() > max_message_image_bytes) {
      too_large = true;
      return;
    }
    collected = collected.is_valid() ? base::auto_blob_t::concat(collected, bytes) : bytes.clone();
  }
  base::auto_blob_t collected;
  bool too_large = false;
};

}  // namespace

message_client_t::message_client_t(message_client_options_t options)
    : options_(std::move(options)),
      reporter_(
          options_.relay_up,
          [this](std::uint32_t kind, const base::string_t& json) {
            if (options_.relay) options_.relay->send_client_event(kind, json);
          },
          options_.version, [] { return base::wall_clock_us(); }) {}

void message_client_t::on_request(const message_request_packet_t& request) {
  if (!options_.relay) {
    log_.info("Message request for channel %u: no relay connection", request.channel);
    return;
  }
  // The u64 travels as the relay request's value; the token is the
  // attachment only.
  const std::uint32_t number =
      options_.relay->post_claim_alias(request.language, request.message_id, request.dpi,
                                       request.channel, request.value, 0, request.token);
  log_.debug("Message request %u for channel %u (id \"%s\")", number, request.channel,
             request.message_id.c_str());
  if (number != 0) requests_[number] = {request.channel, request.language};
}

bool message_client_t::on_reply(std::uint32_t number, const result_t& result,
                                const tqnet::packet_ref_t& reply) {
  const auto found = requests_.find(number);
  if (found == requests_.end()) return false;
  const std::uint32_t channel = found->second.first;
  const base::string_t language = found->second.second;
  requests_.erase(found);
  if (auto message = tqnet::packet_from_ref<tqnet::packet_30_t>(reply)) {
    options_.send(message_reply_from_relay(*message, channel, language));
  } else {
    log_.info("Message request %u for channel %u: %s", number, channel,
              result_to_string(result).c_str());
    options_.send(message_reply_failure(
        result_is_success(result) ? result_t::from_result_code(result_protocol_error) : result,
        channel));
  }
  return true;
}

void message_client_t::on_event(const message_event_packet_t& event) {
  reporter_.report(event.event, event.channel, event.language, event.tracking_id);
}

void message_client_t::answer_fetch(const notice_request_packet_t& fetch, std::uint8_t status) {
  notice_packet_t answer(fetch.first, fetch.second, status, 0);
  options_.send(answer);
}

void message_client_t::on_fetch(const notice_request_packet_t& fetch) {
  const base::string_t& name = fetch.first;
  const base::string_t& directory = fetch.second;
  if (!message_image_name_ok(name)) {
    log_.warning("Image fetch of a refused name into %s", directory.c_str());
    return answer_fetch(fetch, 3);
  }
  if (!is_message_image_folder(directory, options_.user_data_dir)) {
    log_.warning("Image fetch of %s into %s: not an image folder of user %u", name.c_str(),
                 directory.c_str(), options_.uid);
    return answer_fetch(fetch, 3);
  }
  if (!options_.relay) {
    log_.info("Image fetch of %s: no relay connection", name.c_str());
    return answer_fetch(fetch, 3);
  }
  base::auto_blob_t digest;
  std::uint32_t total = 0;
  std::uint32_t chunk = 0;
  result_t result = options_.relay->blob_info(name, digest, total, chunk);
  if (result_is_success(result) && total > max_message_image_bytes) {
    log_.warning("Image %s has %u bytes, more than %u: not fetched", name.c_str(), total,
                 max_message_image_bytes);
    return answer_fetch(fetch, 3);
  }
  image_sink_t sink;
  if (result_is_success(result)) {
    tqnet::relay_download_t download(options_.relay.get());
    download.set_listener(&sink);
    result = download.download(name, false);
  }
  if (!result_is_success(result) || sink.too_large || !sink.collected.is_valid()) {
    log_.warning("Image %s not fetched: %s", name.c_str(),
                 sink.too_large ? "too large" : result_to_string(result).c_str());
    return answer_fetch(fetch, 3);
  }
  const std::string failed =
      options_.user_home.empty()
          ? write_message_image(directory, name, sink.collected, options_.uid)
          : write_message_image_below_home(options_.user_home, directory, name, sink.collected,
                                           options_.uid);
  if (!failed.empty()) {
    log_.warning("Image %s not stored: %s", name.c_str(), failed.c_str());
    return answer_fetch(fetch, 3);
  }
  log_.info("Image %s stored for user %u (%u bytes)", name.c_str(), options_.uid,
            sink.collected.size());
  answer_fetch(fetch, 1);
}

}  // namespace app
