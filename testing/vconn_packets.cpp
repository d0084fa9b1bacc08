#include "testing/vconn_packets.h"

namespace testing {

namespace {

// A candidate list is a few interface addresses times a few ports; more
// than this is garbage, not a list.
constexpr std::uint32_t max_endpoints = 4096;

void header(wire_writer_t& w, std::uint8_t type) { w.u8(type).u8(0x00); }

bool header_ok(wire_reader_t& r, std::uint8_t type) {
  const std::uint32_t t = r.u8();
  r.u8();  // revision
  return r.ok() && t == type;
}

}  // namespace

void write_endpoints4(wire_writer_t& w, const endpoint_lists_t& lists) {
  w.u32(static_cast<std::uint32_t>(lists.v4.size()));
  for (const endpoint4_t& e : lists.v4) w.u8(e.kind).u32(e.address).u16(e.port);
}

void write_endpoints6(wire_writer_t& w, const endpoint_lists_t& lists) {
  w.u32(static_cast<std::uint32_t>(lists.v6.size()));
  for (const endpoint6_t& e : lists.v6) {
    w.u8(e.kind);
    for (std::uint8_t b : e.address) w.u8(b);
    w.u16(e.port);
  }
}

bool read_endpoints4(wire_reader_t& r, endpoint_lists_t& lists) {
  const std::uint32_t count = r.u32();
  if (!r.ok() || count > max_endpoints || r.left() < std::size_t{count} * 7) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    endpoint4_t e;
    e.kind = static_cast<std::uint8_t>(r.u8());
    e.address = r.u32();
    e.port = static_cast<std::uint16_t>(r.u16());
    lists.v4.push_back(e);
  }
  return r.ok();
}

bool read_endpoints6(wire_reader_t& r, endpoint_lists_t& lists) {
  const std::uint32_t count = r.u32();
  if (!r.ok() || count > max_endpoints || r.left() < std::size_t{count} * 19) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    endpoint6_t e;
    e.kind = static_cast<std::uint8_t>(r.u8());
    const bytes_t address = r.raw(16);
    for (std::size_t b = 0; b < address.size() && b < 16; ++b) e.address[b] = address[b];
    e.port = static_cast<std::uint16_t>(r.u16());
    lists.v6.push_back(e);
  }
  return r.ok();
}

bytes_t open_request_packet(const open_request_t& q) {
  wire_writer_t w;
  header(w, 0x08);
  w.u32(q.request_id).u8(q.flags).u32(q.target).u16(q.number);
  write_endpoints4(w, q.endpoints);
  write_endpoints6(w, q.endpoints);
  return w.take();
}

open_request_t parse_open_request(const bytes_t& packet) {
  open_request_t q;
  wire_reader_t r(packet);
  if (!header_ok(r, 0x08)) return q;
  q.request_id = r.u32();
  q.flags = static_cast<std::uint8_t>(r.u8());
  q.target = r.u32();
  q.number = static_cast<std::uint16_t>(r.u16());
  if (!r.ok() || !read_endpoints4(r, q.endpoints)) return q;
  if (r.left() > 0 && !read_endpoints6(r, q.endpoints)) return q;
  q.ok = r.left() == 0;
  return q;
}

bytes_t offer_packet(const offer_t& o) {
  wire_writer_t w;
  header(w, 0x0A);
  w.u32(o.request_id).u8(o.flags).u32(o.caller).u16(o.number);
  write_endpoints4(w, o.endpoints);
  if (o.flags & 0x08) w.u64(o.value);
  if (o.flags & 0x10) w.u64(o.feature_word);
  write_endpoints6(w, o.endpoints);
  return w.take();
}

offer_t parse_offer(const bytes_t& packet) {
  offer_t o;
  wire_reader_t r(packet);
  if (!header_ok(r, 0x0A)) return o;
  o.request_id = r.u32();
  o.flags = static_cast<std::uint8_t>(r.u8());
  o.caller = r.u32();
  o.number = static_cast<std::uint16_t>(r.u16());
  if (!r.ok() || !read_endpoints4(r, o.endpoints)) return o;
  if (o.flags & 0x08) o.value = r.u64();
  if (o.flags & 0x10) o.feature_word = r.u64();
  if (r.left() > 0 && !read_endpoints6(r, o.endpoints)) return o;
  o.ok = r.ok() && r.left() == 0;
  return o;
}

bytes_t accept_answer_packet(const accept_answer_t& a) {
  wire_writer_t w;
  header(w, 0x0B);
  w.u32(a.request_id).u8(a.code);
  if (a.code == 1) {
    w.u16(a.number);
    write_endpoints4(w, a.endpoints);
    write_endpoints6(w, a.endpoints);
  }
  return w.take();
}

accept_answer_t parse_accept_answer(const bytes_t& packet) {
  accept_answer_t a;
  wire_reader_t r(packet);
  if (!header_ok(r, 0x0B)) return a;
  a.request_id = r.u32();
  a.code = static_cast<std::uint8_t>(r.u8());
  if (!r.ok()) return a;
  if (a.code == 1) {
    a.number = static_cast<std::uint16_t>(r.u16());
    if (!r.ok() || !read_endpoints4(r, a.endpoints)) return a;
    if (r.left() > 0 && !read_endpoints6(r, a.endpoints)) return a;
  }
  a.ok = r.left() == 0;
  return a;
}

bytes_t open_reply_packet(const open_reply_t& p) {
  wire_writer_t w;
  header(w, 0x09);
  w.u32(p.request_id).u8(p.code);
  if (p.code == 1) {
    w.u16(p.number);
    write_endpoints4(w, p.endpoints);
    w.u32(p.flags);
    if (p.flags & 0x08) w.u64(p.value);
    if (p.flags & 0x10) w.u64(p.feature_word);
    write_endpoints6(w, p.endpoints);
  }
  return w.take();
}

open_reply_t parse_open_reply(const bytes_t& packet) {
  open_reply_t p;
  wire_reader_t r(packet);
  if (!header_ok(r, 0x09)) return p;
  p.request_id = r.u32();
  p.code = static_cast<std::uint8_t>(r.u8());
  if (!r.ok()) return p;
  if (p.code == 1) {
    p.number = static_cast<std::uint16_t>(r.u16());
    if (!r.ok() || !read_endpoints4(r, p.endpoints)) return p;
    if (r.left() > 0) {
      p.flags = r.u32();
      if (p.flags & 0x08) p.value = r.u64();
      if (p.flags & 0x10) p.feature_word = r.u64();
    }
    if (r.left() > 0 && !read_endpoints6(r, p.endpoints)) return p;
  }
  p.ok = r.ok() && r.left() == 0;
  return p;
}

bytes_t close_packet(std::uint16_t number) {
  wire_writer_t w;
  header(w, 0x0D);
  w.u16(number);
  return w.take();
}

bytes_t closed_packet(std::uint16_t number, std::uint8_t code) {
  wire_writer_t w;
  header(w, 0x0E);
  w.u16(number).u8(code);
  return w.take();
}

bytes_t keepalive_packet(std::uint16_t number) {
  wire_writer_t w;
  header(w, 0x29);
  w.u16(number).u16(0);
  return w.take();
}

bytes_t control_packet(std::uint16_t version, const control_t& c) {
  wire_writer_t w;
  header(w, 0x0F);
  w.u16(c.number);
  if (version > 2) {
    w.u16(c.kind);
    if (c.kind & 0x04) w.u16(c.value);
  } else {
    w.u16(c.kind & 1u);
  }
  return w.take();
}

bool parse_number_packet(const bytes_t& packet, std::uint8_t type, std::uint16_t& number,
                         std::uint8_t* code) {
  wire_reader_t r(packet);
  if (!header_ok(r, type)) return false;
  number = static_cast<std::uint16_t>(r.u16());
  if (!r.ok()) return false;
  if (type == 0x29) return r.u16() == 0 && r.ok() && r.left() == 0;
  if (type == 0x0E && r.left() > 0) {
    const std::uint32_t c = r.u8();
    if (code) *code = static_cast<std::uint8_t>(c);
  }
  return r.left() == 0;
}

control_t parse_control(std::uint16_t version, const bytes_t& packet) {
  control_t c;
  wire_reader_t r(packet);
  if (!header_ok(r, 0x0F)) return c;
  c.number = static_cast<std::uint16_t>(r.u16());
  c.kind = static_cast<std::uint16_t>(r.u16());
  if (version > 2 && (c.kind & 0x04)) c.value = static_cast<std::uint16_t>(r.u16());
  c.ok = r.ok() && r.left() == 0;
  return c;
}

}  // namespace testing
