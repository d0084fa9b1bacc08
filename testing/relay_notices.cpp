#include "testing/relay_notices.h"

namespace testing {

bytes_t alias_notice_packet(std::uint16_t flags, const std::string& alias) {
  wire_writer_t w;
  w.u8(0x12).u8(0x00).u16(flags);
  if (flags & 1) w.str(alias);
  return w.take();
}

bytes_t wake_devices_packet(std::uint8_t kind, std::uint32_t value,
                            const std::vector<wake_entry_t>& entries) {
  wire_writer_t w;
  w.u8(0x17).u8(0x00).u8(kind);
  if (kind == 1 || kind == 2) {
    w.u32(value).u32(static_cast<std::uint32_t>(entries.size()));
    for (const wake_entry_t& e : entries) {
      if (kind == 1) w.u32(e.ipv4);
      for (std::uint8_t b : e.id) w.u8(b);
    }
  }
  return w.take();
}

bytes_t server_notification_packet(std::uint16_t kind, std::uint64_t value,
                                   const std::vector<std::uint64_t>& list) {
  wire_writer_t w;
  w.u8(0x2E).u8(0x00).u16(kind).u64(value);
  if (kind == 1) {
    w.u32(static_cast<std::uint32_t>(list.size()));
    for (std::uint64_t v : list) w.u64(v);
  }
  return w.take();
}

bytes_t wol_wake_packet(std::uint32_t value, const std::vector<mac_t>& macs) {
  wire_writer_t w;
  w.u8(0x34).u8(0x00).u32(value).u32(static_cast<std::uint32_t>(macs.size()));
  for (const mac_t& mac : macs)
    for (std::uint8_t b : mac) w.u8(b);
  return w.take();
}

bytes_t motd_packet(std::uint64_t first, std::uint32_t second) {
  wire_writer_t w;
  w.u8(0x39).u8(0x00).u64(first).u32(second);
  return w.take();
}

bytes_t client_notification_packet(std::uint32_t request_id, std::uint64_t first,
                                   std::uint32_t second, std::uint32_t third, const bytes_t& blob) {
  wire_writer_t w;
  w.u8(0x3A).u8(0x00).u32(request_id).u64(first).u32(second).u32(third).buf(blob);
  return w.take();
}

bytes_t session_report_answer_packet(std::uint8_t code, std::uint32_t value) {
  wire_writer_t w;
  w.u8(0x55).u8(0x00).u8(code).u32(value);
  return w.take();
}

bytes_t config_fields(const std::vector<config_section_t>& sections) {
  wire_writer_t w;
  w.u32(0).u32(static_cast<std::uint32_t>(sections.size()));
  for (const config_section_t& section : sections) {
    w.u32(section.flags).u32(section.first).u32(section.second).u16(section.third);
    w.u32(static_cast<std::uint32_t>(section.entries.size()));
    for (const config_entry_t& e : section.entries)
      w.u16(e.first).u16(e.second).str(e.key).str(e.value);
    if (section.flags & 1) w.u8(section.scheme).u8(section.kind).buf(section.signature);
  }
  return w.take();
}

bytes_t config_packet(std::uint32_t request_id, std::uint8_t code,
                      const std::vector<config_section_t>& sections) {
  wire_writer_t w;
  w.u8(0x3D).u8(0x01).u32(request_id).u8(code);
  if (code == 1) w.raw(config_fields(sections));
  return w.take();
}

}  // namespace testing
