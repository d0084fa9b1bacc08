/*
 * Checks the wire notation in both directions: one packet with scalars, texts, records and lists
 * is written, compared with a hex text, and read back from that text. Other tests cut or alter the
 * text, or feed a small record bad input, to see which fields keep their defaults, when the reader
 * fails and when the registry returns no packet. The last test expects the writer to end the
 * process.
 */
#include "base/wire/wire.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/containers/array.h"
#include "base/error/exception.h"
#include "base/process/process.h"
#include "base/wire/packet_registry.h"
#include "base/wire/wire_test_util.h"

namespace base::prot {
namespace {

using base::test::bytes_t;
using base::test::hex;
using base::test::read_as;
using base::test::wire_of;

struct point_t {
  uint16_t x = 0;
  uint16_t y = 0;
  template <class io_t>
  void fields(io_t& io) {
    io.u16(x).u16(y);
  }
  bool operator==(const point_t&) const = default;
};

// One byte wide, which is what lets u8() take it: a wider enum would not match int_of<1>.
enum class colour_t : uint8_t { red = 1, blue = 2 };

// Every notation once, a code-gated group and a trailing group.
class every_field_packet_t : public tqnet::packet_t {
 public:
  // The high byte 0x42 is the id the registry looks up, the low byte 3 the revision that the
  // checked read demands.
  static constexpr uint16_t header_word = 0x4203;

  every_field_packet_t() : packet_t(header_word) {}
  // Reads from the revision byte on, so the id must already be consumed, and may throw
  // invalid_revision_t. The member defaults are set before this body runs, so fields the input
  // omits keep them.
  explicit every_field_packet_t(data_reader_t& reader) : packet_t(header_word) {
    read_fields_of(*this, reader);
  }
  void write_fields(data_writer_t& writer) const override { write_fields_of(*this, writer); }

  // The order of calls is the wire order in both directions; moving one changes the format and no
  // longer matches every_field_bytes.
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u8(a).u16(b).u32(c).u64(d).i8(e).i16(f).i32(g).i64(h).boolean(i).f32(j);
    io.u8(colour).str(s).str8(s8).str16(s16).buf(buffer).buf(blob).raw(mac);
    io.var32(v32).var32(vi32).var64(v64).var64(vi64).upid(pid).ip(v4).ip(v6).rec(point);
    io.list8(words).list16(points).list_var32(names, [](auto& io, string_t& t) { io.str8(t); });
    io.code(result);
    // On reading, result has just been filled by the line above, so the gate follows the input; on
    // writing it follows the packet's own value.
    if (!result_is_success(result)) return;
    io.u8(gated);
    if (io.more()) io.u32(trailing);
  }

  uint8_t a = 0;
  uint16_t b = 0;
  uint32_t c = 0;
  uint64_t d = 0;
  int8_t e = 0;
  int16_t f = 0;
  int32_t g = 0;
  int64_t h = 0;
  bool i = false;
  float j = 0;
  colour_t colour = colour_t::red;
  string_t s, s8, s16;
  byte_buffer_t buffer;
  auto_blob_t blob;
  uint8_t mac[6] = {};
  uint32_t v32 = 0;
  int32_t vi32 = 0;
  uint64_t v64 = 0;
  int64_t vi64 = 0;
  upid_t pid;
  ip_address_t v4, v6;
  point_t point;
  std::vector<uint32_t> words;
  data::array_t<point_t> points;
  std::vector<string_t> names;
  result_t result;
  uint8_t gated = 0;
  uint32_t trailing = 7;
};

// Integers are big-endian and negative ones two's complement: -5 is fb, and var32 -1 takes the
// full five bytes. The bool is 05 so that reading meets a true value other than 1.
const char* const every_field_bytes =
    "42 03 "  // id, revision
    "01 0002 00000003 0000000000000004 "
    "fb fffa fffffff9 fffffffffffffff8 "
    "05 3f800000 "                      // bool (any non-zero), 1.0f
    "02 00000000 02 6869 0003 616263 "  // colour, str "" , str8 "hi", str16 "abc"
    "00000002 aabb 00000001 cc "        // buf, buf
    "010203040506 "                     // raw(6)
    "ac02 ffffffff0f 7f ff01 "          // var32 300, -1, var64 127, 255
    "00000009 000000000000000a "        // upid
    "00 7f000001 01 00000000000000000000000000000001 "
    "0001 0002 "             // rec
    "02 00000005 00000006 "  // list8<u32>
    "0001 0003 0004 "        // list16<rec>
    "02 01 61 00 "           // list_var32<str8>
    "01 09 0000000b";        // code, gated, trailing

TEST(wire, one_class_writes_and_reads_every_notation) {
  every_field_packet_t p;
  p.a = 1, p.b = 2, p.c = 3, p.d = 4, p.e = -5, p.f = -6, p.g = -7, p.h = -8, p.i = true,
  p.j = 1.0f;
  p.colour = colour_t::blue;
  p.s8 = "hi", p.s16 = "abc";
  const uint8_t two[] = {0xaa, 0xbb};
  p.buffer.append(two, 2);
  p.blob = auto_blob_t("\xcc", 1);
  for (int k = 0; k < 6; ++k) p.mac[k] = static_cast<uint8_t>(k + 1);
  p.v32 = 300, p.vi32 = -1, p.v64 = 127, p.vi64 = 255;
  p.pid = upid_t(9, 10);
  p.v4.parse("127.0.0.1"), p.v6.parse("::1");
  p.point = {1, 2};
  p.words = {5, 6};
  p.points.append(point_t{3, 4});
  p.names = {"a", ""};
  p.result = result_t::from_tqnet_code(tqnet_success);
  p.gated = 9, p.trailing = 11;
  bytes_t expected = hex(every_field_bytes);
  // Offset 32 is two header bytes, then 1+2+4+8 unsigned and 1+2+4+8 signed. A field added before
  // the bool moves it.
  expected[32] = 0x01;  // the writer writes a true bool as 1
  EXPECT_EQ(wire_of(p), expected);

  const auto read = read_as<every_field_packet_t>(hex(every_field_bytes));
  ASSERT_FALSE(read.failed);
  EXPECT_EQ(read.left, 0u);
  const every_field_packet_t& r = *read.packet;
  EXPECT_EQ(r.a, 1);
  EXPECT_EQ(r.d, 4u);
  EXPECT_EQ(r.h, -8);
  EXPECT_TRUE(r.i);
  EXPECT_EQ(r.j, 1.0f);
  EXPECT_EQ(r.colour, colour_t::blue);
  EXPECT_EQ(r.s, "");
  EXPECT_EQ(r.s16, "abc");
  EXPECT_EQ(r.buffer.size(), 2u);
  EXPECT_EQ(r.blob.size(), 1u);
  EXPECT_EQ(r.mac[5], 6);
  EXPECT_EQ(r.v32, 300u);
  EXPECT_EQ(r.vi32, -1);
  EXPECT_EQ(r.vi64, 255);
  EXPECT_EQ(r.pid.word, 10u);
  EXPECT_EQ(r.v4, p.v4);
  EXPECT_EQ(r.v6, p.v6);
  EXPECT_EQ(r.point, p.point);
  EXPECT_EQ(r.words, p.words);
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0], (point_t{3, 4}));
  EXPECT_EQ(r.names, p.names);
  EXPECT_EQ(r.trailing, 11u);
}

TEST(wire, gated_and_trailing_groups) {
  // A failed code ends the packet; a missing trailing group keeps its default.
  std::string base = every_field_bytes;
  // Everything before the code byte: rfind takes the last 01 09, which is the code and gated pair.
  const std::string head = base.substr(0, base.rfind("01 09"));
  // 0x17 is 23, a failed code: fields() returns before gated, so the input may end here without
  // failing the reader.
  auto failed = read_as<every_field_packet_t>(hex(head + "17"));
  EXPECT_FALSE(failed.failed);
  EXPECT_EQ(failed.packet->result, result_t::from_tqnet_code(23));
  EXPECT_EQ(failed.packet->gated, 0);
  // A success code and gated, then the end of input: more() is false and trailing stays 7.
  auto old_peer = read_as<every_field_packet_t>(hex(head + "01 09"));
  EXPECT_FALSE(old_peer.failed);
  EXPECT_EQ(old_peer.packet->gated, 9);
  EXPECT_EQ(old_peer.packet->trailing, 7u);

  every_field_packet_t refused;
  refused.result = result_t::from_tqnet_code(tqnet_not_found);
  const bytes_t written = wire_of(refused);
  EXPECT_EQ(written.back(), 23);  // nothing after the code
}

// Has no revision byte, so bad input shows in the reader's state alone and not as
// invalid_revision_t.
struct lists_t {
  std::vector<uint32_t> words;
  std::vector<string_t> texts;
  ip_address_t address;
  template <class io_t>
  void fields(io_t& io) {
    io.list32(words).list16(texts).ip(address);  // texts as str
  }
};

// Bad or short input never throws (but for the checked revision) and never
// allocates beyond the input.
TEST(wire, bad_input_fails_the_reader) {
  const struct {
    const char* bytes;
    // Words kept after the failure. In the second row the count needs 2 * 4 = 8 bytes with 4 left,
    // so items() refuses before reading even the word that is there; in the third the one word is
    // complete and stays when the texts fail.
    size_t words;
  } cases[] = {
      {"ffffffff 00000001", 0},       // a count of 4 G words, 4 bytes there
      {"00000002 00000001", 0},       // 2 words, only one there
      {"00000001 00000001 ffff", 1},  // 65535 texts, 2 bytes left
      {"00000000 0001 7fffffff", 0},  // a text longer than the input
      {"00000000 0000 02", 0},        // unknown address family
      {"00000000 0000 00 7f00", 0},   // short IPv4 address
      {"", 0},
  };
  for (const auto& c : cases) {
    const bytes_t bytes = hex(c.bytes);
    data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    lists_t value;
    read_fields_of(value, reader);
    EXPECT_TRUE(reader.failed()) << c.bytes;
    EXPECT_EQ(value.words.size(), c.words) << c.bytes;
  }
  // A var32 with a fifth continuation byte.
  const bytes_t long_varint = hex("ff ff ff ff 8f 01");
  data_reader_be_t reader(long_varint.data(), 6);
  wire_in_t in(reader);
  uint32_t value = 0;
  in.var32(value);
  EXPECT_TRUE(reader.failed());
  EXPECT_FALSE(in.more());
}

TEST(wire, registry_drops_what_a_reader_refuses) {
  packet_registry_t registry;
  registry.add_factory(0x42, make_packet_factory<every_field_packet_t>());
  bytes_t other_revision = hex(every_field_bytes);
  other_revision[1] = 0x04;
  bytes_t truncated = hex(every_field_bytes);
  // The length of s starts at offset 38, so 40 bytes hold only two of its four bytes.
  truncated.resize(40);
  for (const bytes_t& bytes : {other_revision, truncated, hex("42")}) {
    data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // A wrong revision throws inside the packet's constructor; read_packet turns that, like a
    // failed reader, into an empty result.
    EXPECT_FALSE(registry.read_packet(reader));
  }
  const bytes_t good = hex(every_field_bytes);
  data_reader_be_t reader(good.data(), static_cast<uint32_t>(good.size()));
  EXPECT_TRUE(registry.read_packet(reader));
}

TEST(wire, unchecked_revision_and_channel_defaults) {
  every_field_packet_t p;
  const bytes_t bytes = hex("07");
  data_reader_be_t reader(bytes.data(), 1);
  EXPECT_EQ(p.read_revision(reader, false), 7);
  EXPECT_EQ(p.read_revision(reader, false), 3);  // nothing left: the own revision
  EXPECT_THROW(p.read_revision(reader, true), invalid_revision_t);
  EXPECT_EQ(p.channel_id(), 255u);
  EXPECT_EQ(p.channel_kind(), 255);
  EXPECT_FALSE(p.has_channel());
}

TEST(wire_death, too_long_texts_and_counts_end_the_process) {
  // One element more than an 8-bit count can hold: count_of() sees 256 >> 8 = 1 and calls
  // count_too_large().
  std::vector<uint8_t> many(256);
  auto write_list = [&] {
    byte_buffer_t buffer;
    data_writer_be_t writer(buffer);
    wire_out_t(writer).list8(many);
  };
  // The call runs in a child process, so the test itself goes on; the empty pattern accepts
  // whatever is printed.
  EXPECT_DEATH(write_list(), "");
  auto write_text = [] {
    byte_buffer_t buffer;
    data_writer_be_t writer(buffer);
    wire_out_t(writer).str8(string_t(std::string(256, 'x').c_str()));
  };
  EXPECT_DEATH(write_text(), "");
}

}  // namespace
}  // namespace base::prot
