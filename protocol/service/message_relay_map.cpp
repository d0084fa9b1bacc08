#include "protocol/service/message_relay_map.h"

#include "base/error/result_codes.h"

namespace app {
namespace {

// The relay's flag bit of its size group, which the process's reply lacks.
constexpr std::uint64_t relay_size_group_flag = 0x04;

}  // namespace

message_packet_t message_reply_failure(const result_t& result, std::uint32_t channel) {
  message_packet_t out(result);
  out.channel = channel;
  return out;
}

message_packet_t message_reply_from_relay(const tqnet::packet_30_t& reply, std::uint32_t channel,
                                          const base::string_t& language) {
  message_packet_t out(reply.result);
  if (!result_is_success(reply.result)) {
    out.channel = channel;
    if (reply.result == result_t::from_tqnet_code(tqnet_not_found) ||
        reply.result == result_t::from_tqnet_code(tqnet_not_modified)) {
      out.channel = reply.miss[0];
      out.refresh_seconds = reply.miss[1];
    }
    return out;
  }
  out.flags = reply.flags & ~relay_size_group_flag;
  out.channel = reply.head_value;
  out.text = reply.head_texts[0];
  out.message_id = reply.head_texts[1];
  out.language = language;
  out.extra_u16 = reply.head_number;
  out.type = reply.kind;
  if (reply.kind == 0 || reply.kind == 2) {
    out.title = reply.kind_texts[0];
    out.text = reply.kind_texts[1];
    out.title_color = reply.kind_values[0];
    out.text_color = reply.kind_values[1];
    if (reply.kind == 0) out.background_color = reply.kind_values[2];
  }
  if (reply.kind == 1 || reply.kind == 2) {
    out.image_name = reply.content_text;
    out.image = reply.content_blob;
  }
  out.url = reply.body_texts[0];
  out.refresh_seconds = reply.body_values[0];
  out.extra_u32 = reply.body_values[1];
  out.tracking_id = reply.body_texts[1];
  out.display_flags = reply.stamps[0];
  out.report_flags = reply.stamps[1];
  out.extra_u16_b = reply.tail_numbers[0];
  out.extra_u16_c = reply.tail_numbers[1];
  out.display_seconds = reply.tail_value;
  out.properties = reply.tail_text;
  return out;
}

}  // namespace app
