#include "testing/message_server.h"

namespace testing {

bytes_t relay_message_fields(const relay_message_spec_t& m) {
  std::uint64_t flags = 0;
  if (m.send_display_flags) flags |= 0x01;
  if (m.send_report_flags) flags |= 0x02;
  if (!m.properties.empty()) flags |= 0x08;
  if ((m.type == 1 || m.type == 2) && !m.image_name.empty()) flags |= 0x10;
  wire_writer_t w;
  w.u64(flags).u32(m.channel).str(m.text).str(m.id).u16(m.extra_u16).u8(m.type);
  if (m.type == 0)
    w.str(m.title).str(m.text).u32(m.title_color).u32(m.text_color).u32(m.background_color);
  if (m.type == 2) w.str(m.title).str(m.text).u32(m.title_color).u32(m.text_color);
  if (m.type == 1 || m.type == 2) {
    if (flags & 0x10)
      w.str(m.image_name);
    else
      w.buf(m.image);
  }
  w.str(m.url).u32(m.refresh_seconds).u32(m.extra_u32).str(m.tracking_id);
  if (flags & 0x01) w.u64(m.display_flags);
  if (flags & 0x02) w.u64(m.report_flags);
  w.u16(m.extra_u16_b).u16(m.extra_u16_c).u32(m.display_seconds);
  if (flags & 0x08) w.str(m.properties);
  return w.take();
}

bytes_t message_server_t::answer(const bytes_t& request, const bytes_t& attachment) {
  // {type, revision, u32 id, u64 value, str; bit 1: u64; else str, u32, u16}
  wire_reader_t r(request, 2);
  const std::uint32_t id = r.u32();
  relay_message_request_t asked;
  asked.value = r.u64();
  asked.language = r.str();
  if (asked.value & 2) {
    r.u64();
  } else {
    asked.id = r.str();
    asked.channel = r.u32();
    asked.dpi = static_cast<std::uint16_t>(r.u16());
  }
  asked.attachment = attachment;
  wire_writer_t w;
  w.u8(0x30).u8(3).u32(id);
  const auto found = messages_.find(asked.channel);
  if (!r.ok()) {
    asked.code = 9;
    w.u8(9);
  } else if (found == messages_.end()) {
    asked.code = 23;
    w.u8(23).u32(asked.channel).u32(60);
  } else if (!asked.id.empty() && asked.id == found->second.id) {
    asked.code = 29;
    w.u8(29).u32(asked.channel).u32(found->second.refresh_seconds);
  } else {
    asked.code = 1;
    w.u8(1).raw(relay_message_fields(found->second));
  }
  requests_.push_back(asked);
  return w.take();
}

bool read_client_event(const bytes_t& packet, std::uint32_t& kind, std::string& text) {
  if (packet.empty() || packet[0] != 0x31) return false;
  wire_reader_t r(packet, 2);
  kind = r.u32();
  r.u32();
  text = r.str();
  return r.ok();
}

}  // namespace testing
