#include "net/dns_message.h"

#include <cstring>
#include <string>

#include "base/wire/data_writer.h"

namespace tqnet {

namespace {

constexpr std::uint16_t class_in = 1;
constexpr std::uint32_t header_size = 12;
constexpr std::uint32_t max_label = 63;
constexpr std::uint32_t max_name_wire = 255;
constexpr std::uint16_t flag_truncated = 0x0200;
// A name is at most 255 bytes on the wire; more jumps than that is a loop.
constexpr std::uint32_t max_name_jumps = 128;

result_t protocol_error() { return result_t::from_result_code(result_protocol_error); }

// Bounds-checked big-endian cursor over one message.
struct cursor_t {
  const std::uint8_t* data;
  std::uint32_t size;
  std::uint32_t position = 0;
  bool failed = false;

  bool need(std::uint32_t n) {
    if (failed || size - position < n) failed = true;
    return !failed;
  }
  std::uint16_t u16() {
    if (!need(2)) return 0;
    const std::uint16_t v = static_cast<std::uint16_t>(data[position] << 8 | data[position + 1]);
    position += 2;
    return v;
  }
  std::uint32_t u32() {
    const std::uint32_t high = u16();
    return high << 16 | u16();
  }
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads a name at the cursor into dotted lower-case text, following
// compression pointers backwards or forwards inside the message. The cursor
// ends behind the name's first pointer or its terminating zero.
bool read_name(cursor_t& c, std::string& name) {
  name.clear();
  std::uint32_t at = c.position;
  bool jumped = false;
  std::uint32_t jumps = 0;
  for (;;) {
    if (at >= c.size) return false;
    const std::uint8_t length = c.data[at];
    if ((length & 0xC0) == 0xC0) {
      if (at + 1 >= c.size || ++jumps > max_name_jumps) return false;
      const std::uint32_t target = static_cast<std::uint32_t>(length & 0x3F) << 8 | c.data[at + 1];
      if (!jumped) c.position = at + 2;
      jumped = true;
      at = target;
      continue;
    }
    if (length > max_label) return false;  // 0x40 and 0x80 forms are not in use
    if (length == 0) {
      if (!jumped) c.position = at + 1;
      return true;
    }
    if (c.size - at - 1 < length || name.size() + length + 1 > 255) return false;
    if (!name.empty()) name += '.';
    for (std::uint32_t i = 0; i < length; ++i) name += lower(static_cast<char>(c.data[at + 1 + i]));
    at += 1 + length;
  }
}

}  // namespace

result_t build_dns_query(const base::string_t& host, std::uint16_t id, bool aaaa,
                         base::byte_buffer_t& out) {
  out.clear();
  base::prot::data_writer_be_t writer(out);
  writer.write_u16(id);
  writer.write_u16(0x0100);
  writer.write_u16(1);
  writer.write_u16(0);
  writer.write_u16(0);
  writer.write_u16(0);
  const std::string text(host.c_str(), host.length());
  std::size_t start = 0;
  std::uint32_t labels = 0;
  while (start <= text.size()) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    const std::size_t length = dot - start;
    if (length > max_label) {
      out.clear();
      return result_t::from_result_code(result_invalid_argument);
    }
    if (length > 0) {
      writer.write_u8(static_cast<std::uint8_t>(length));
      writer.write_raw(text.data() + start, static_cast<std::uint32_t>(length));
      ++labels;
    }
    start = dot + 1;
  }
  // Labels and the terminating zero: at most 255 bytes on the wire, or no
  // server could answer the name.
  if (labels == 0 || out.size() - header_size + 1 > max_name_wire) {
    out.clear();
    return result_t::from_result_code(result_invalid_argument);
  }
  writer.write_u8(0);
  writer.write_u16(aaaa ? dns_type_aaaa : dns_type_a);
  writer.write_u16(class_in);
  return result_t::from_result_code(result_success);
}

bool dns_answer_id(const std::uint8_t* data, std::uint32_t size, std::uint16_t& id) {
  if (size < 2) return false;
  id = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  return true;
}

result_t parse_dns_answer(const std::uint8_t* data, std::uint32_t size,
                          const base::byte_buffer_t& query, base::ip_address_t& address) {
  // What was asked, from our own query.
  const std::uint32_t query_size = query.size();
  if (query_size < header_size + 5) return result_t::from_result_code(result_invalid_argument);
  cursor_t asked{query.peek(query_size), query_size};
  const std::uint16_t query_id = asked.u16();
  asked.position = header_size;
  std::string asked_name;
  if (!read_name(asked, asked_name)) return result_t::from_result_code(result_invalid_argument);
  const std::uint16_t asked_type = asked.u16();
  const bool aaaa = asked_type == dns_type_aaaa;
  const std::uint32_t address_length = aaaa ? 16 : 4;

  cursor_t c{data, size};
  const std::uint16_t id = c.u16();
  const std::uint16_t flags = c.u16();
  const std::uint16_t questions = c.u16();
  const std::uint16_t answers = c.u16();
  c.u16();  // authority
  c.u16();  // additional
  if (c.failed || id != query_id || !(flags & 0x8000)) return protocol_error();
  if (flags & 0x000F) return result_t::from_result_code(result_invalid_address);
  if (questions != 1) return protocol_error();
  std::string name;
  if (!read_name(c, name)) return protocol_error();
  const std::uint16_t type = c.u16();
  const std::uint16_t klass = c.u16();
  if (c.failed || name != asked_name || type != asked_type || klass != class_in)
    return protocol_error();
  // A truncated answer without a usable record says nothing about the name.
  const bool truncated = (flags & flag_truncated) != 0;
  const result_t nothing = truncated ? result_t::from_result_code(result_limit_exceeded)
                                     : result_t::from_tqnet_code(tqnet_no_dns_entry);
  if (answers == 0) return nothing;

  bool stored = false;
  for (std::uint32_t i = 0; i < answers; ++i) {
    // The records of a truncated answer may stop anywhere: those read so far count.
    if (truncated && c.position >= c.size) break;
    if (!read_name(c, name)) {
      if (!truncated) return protocol_error();
      break;
    }
    const std::uint16_t record_type = c.u16();
    const std::uint16_t record_class = c.u16();
    c.u32();  // time to live
    const std::uint16_t length = c.u16();
    if (!c.need(length)) {
      if (!truncated) return protocol_error();
      break;
    }
    if (record_type == asked_type && record_class == class_in) {
      if (length != address_length) return protocol_error();
      address = aaaa ? base::ip_address_t(base::ipv6_address_t(data + c.position))
                     : base::ip_address_t(base::ipv4_address_t(data + c.position));
      stored = true;
    }
    c.position += length;
  }
  return stored ? result_t::from_result_code(result_success) : nothing;
}

}  // namespace tqnet
