#include "testing/relay_packets.h"

#include <algorithm>

namespace testing {

bytes_t version_request(std::uint16_t min, std::uint16_t max,
                        const std::vector<std::uint16_t>& excluded) {
  wire_writer_t w;
  w.u8(0x00).u16(min).u16(max).u16(static_cast<std::uint32_t>(excluded.size()));
  for (std::uint16_t v : excluded) w.u16(v);
  return w.take();
}

bytes_t accept_packet(const accept_spec_t& spec) {
  wire_writer_t w;
  w.u8(0x02).u8(0x00).u16(spec.flags);
  if (spec.flags & 0x0001) w.u32(spec.client_id).str(spec.alias);
  if (spec.flags & 0x0008) w.u32(spec.ipv4).u16(spec.port);
  if (spec.flags & 0x0010) w.str8(spec.relay_name);
  return w.take();
}

namespace {

void write_group(wire_writer_t& w, const relay_group_spec_t& group) {
  w.str8(group.name).u8(static_cast<std::uint32_t>(group.addresses.size()));
  for (const relay_address_spec_t& address : group.addresses) {
    w.u32(address.flags).str8(address.host).u8(static_cast<std::uint32_t>(address.ports.size()));
    for (std::uint16_t port : address.ports) w.u16(port);
  }
}

}  // namespace

bytes_t peer_record(const peer_record_spec_t& spec) {
  wire_writer_t w;
  w.u32(spec.flags).u32(spec.client_id).str(spec.alias).buf(spec.fingerprint);
  if (spec.flags & 0x01) {
    write_group(w, spec.group);
    w.u32(spec.ipv4).u16(spec.port);
  }
  return w.take();
}

bytes_t refuse_packet(std::uint8_t code, std::uint32_t flags,
                      const std::vector<relay_group_spec_t>& groups) {
  wire_writer_t w;
  w.u8(0x03).u8(0x01).u8(code).u32(flags).u8(static_cast<std::uint32_t>(groups.size()));
  for (const relay_group_spec_t& group : groups) write_group(w, group);
  return w.take();
}

bytes_t echo_packet(std::uint32_t value, std::uint16_t flags, const bytes_t& blob) {
  wire_writer_t w;
  w.u8(0x11).u8(0x00).u32(value).u16(flags).buf(blob);
  return w.take();
}

bytes_t reply_packet(std::uint8_t type, std::uint8_t revision, std::uint32_t request_id,
                     std::uint8_t code, const bytes_t& fields) {
  wire_writer_t w;
  w.u8(type).u8(revision).u32(request_id).u8(code);
  if (code == 1) w.raw(fields);
  return w.take();
}

bytes_t tagged(std::uint16_t tag, const bytes_t& body) {
  wire_writer_t w;
  w.u16(tag).raw(body);
  return w.take();
}

hello_reply_fields_t parse_hello_reply(const bytes_t& packet) {
  hello_reply_fields_t out;
  wire_reader_t r(packet);
  if (r.u8() != 0x01 || r.u8() != 0x00) return out;
  out.version = static_cast<std::uint16_t>(r.u16());
  out.major = static_cast<std::uint16_t>(r.u16());
  out.minor = static_cast<std::uint16_t>(r.u16());
  out.patch = static_cast<std::uint16_t>(r.u16());
  r.u16();  // reserved
  out.flags = static_cast<std::uint16_t>(r.u16());
  if (out.flags & 0x20) out.first_text = r.str();
  if (out.flags & 0x40) {
    out.os_type = static_cast<std::uint16_t>(r.u16());
    out.os_description = r.str();
  }
  if (out.flags & 0x100) out.second_text = r.str();
  if (out.flags & 0x200)
    for (int i = 0; i < 6; ++i) r.str();
  out.ok = r.ok() && r.left() == 0;
  return out;
}

parsed_frame_t parse_frame(const bytes_t& payload) {
  parsed_frame_t out;
  wire_reader_t r(payload);
  out.tag = static_cast<std::uint16_t>(r.u16());
  if (!r.ok()) return out;
  out.ok = true;
  if (out.tag != 0) {
    out.packet = r.raw(r.left());
    return out;
  }
  if (r.left() > 0 && payload[r.position()] == 0xFF) {
    // FF, inner type, u64 flags, [u32 length, bytes when bit 0], tag again.
    r.u8();
    r.u8();
    const std::uint64_t flags = r.u64();
    if (flags & 1) out.attachment = r.buf();
    r.u16();
    out.has_attachment = true;
    if (!r.ok()) {
      out.ok = false;
      return out;
    }
  }
  if (r.left() == 0) return out;
  out.packet = r.raw(r.left());
  out.type = out.packet[0];
  return out;
}

std::uint32_t request_id_of(const bytes_t& packet) {
  wire_reader_t r(packet, 2);
  const std::uint32_t id = r.u32();
  return r.ok() ? id : 0;
}

bytes_t default_reply_fields(std::uint8_t request_type, const bytes_t& request) {
  wire_writer_t w;
  wire_reader_t r(request, 6);  // past type, revision and request id
  switch (request_type) {
    case 0x1D: {  // {u32 0, u32 count, ids} -> {u32, u32 count, count x u8 state 0}
      r.u32();
      const std::uint32_t count = r.u32();
      // Only as many states as ids actually present.
      const std::uint32_t present =
          r.ok() ? static_cast<std::uint32_t>(std::min<std::size_t>(count, r.left() / 4)) : 0;
      w.u32(0).u32(present);
      for (std::uint32_t i = 0; i < present; ++i) w.u8(0);
      break;
    }
    case 0x21:  // kind 1: u32, u16 major, minor, patch, u64, str
      w.u8(1).u32(0).u16(0).u16(0).u16(0).u64(0).str("");
      break;
    case 0x23: {  // kind 1: u32, str; kind 2: u32
      const std::uint32_t kind = r.u8();
      w.u8(kind);
      if (kind == 1) w.u32(0).str("");
      if (kind == 2) w.u32(0);
      break;
    }
    case 0x25:  // u16 count 0
      w.u16(0);
      break;
    case 0x2C:  // u32, u8 value type 0 (text), the empty text
      w.u32(0).u8(0).str("");
      break;
    case 0x32: {  // the request's kind, u32 0, then kind 2: an empty list, 5: false, 7: 0
      const std::uint8_t kind = static_cast<std::uint8_t>(r.u8());
      w.u8(kind).u32(0);
      if (kind == 2) w.u32(0);
      if (kind == 5 || kind == 7) w.u8(0);
      break;
    }
    default:
      break;
  }
  return w.take();
}

bytes_t named_value_fields(const std::map<std::string, std::string>& values,
                           const bytes_t& request) {
  wire_reader_t r(request, 6);  // past type, revision and request id
  r.u32();
  const std::uint32_t kind = r.u8();
  const std::string name = kind == 0 ? r.str() : std::string();  // kind 0: by name
  const auto found = values.find(name);
  if (!r.ok() || found == values.end()) return default_reply_fields(0x2C, request);
  wire_writer_t w;
  w.u32(0).u8(0).str(found->second);
  return w.take();
}

bool reply_type_for(std::uint8_t request, std::uint8_t& reply, std::uint8_t& revision) {
  struct pair_t {
    std::uint8_t request, reply, revision;
  };
  static const pair_t pairs[] = {
      {0x04, 0x05, 0}, {0x06, 0x07, 1}, {0x08, 0x09, 0}, {0x15, 0x16, 0}, {0x18, 0x19, 0},
      {0x1B, 0x1C, 2}, {0x1D, 0x1E, 0}, {0x1F, 0x20, 0}, {0x21, 0x22, 0}, {0x23, 0x24, 0},
      {0x25, 0x26, 0}, {0x27, 0x28, 0}, {0x2C, 0x2D, 1}, {0x2F, 0x30, 3}, {0x32, 0x33, 0},
      {0x3A, 0x3B, 0}, {0x3C, 0x3D, 1}, {0x4B, 0x4C, 0},
  };
  for (const pair_t& p : pairs) {
    if (p.request == request) {
      reply = p.reply;
      revision = p.revision;
      return true;
    }
  }
  return false;
}

}  // namespace testing
