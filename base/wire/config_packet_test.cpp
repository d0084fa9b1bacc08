/*
 * Checks how configuration packets are written, read, sorted and verified. Most tests build a
 * packet with the helpers, write it to a byte buffer and read it back through from_stream, while
 * malformed or unusual input is spelled out as hex or assembled with a writer. Reading sorts the
 * entries of a section by key and verify_section hashes them in the order they are stored, so
 * several tests depend on that sort having run before verification. The sort is also compared with
 * a plain reference version, and the signature form with signatures made directly through OpenSSL.
 * The RSA keys are shared by the whole suite.
 */
#include "base/wire/config_packet.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/crypto/crypto_test_util.h"
#include "base/crypto/private_key.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/config_packet_test_util.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace {

using base::byte_buffer_t;
using base::prot::data_reader_be_t;
using base::prot::data_reader_le_t;
using base::prot::data_writer_be_t;
using base::prot::data_writer_le_t;
using base::test::hex_of;
using tqnet::config_entry_t;
using tqnet::config_packet_ref_t;
using tqnet::config_packet_t;
using tqnet::config_section_t;
using tqnet::test::make_packet;
using tqnet::test::make_section;
using tqnet::test::sign_section;

std::string hex_of_buffer(const byte_buffer_t& buffer) {
  return hex_of(base::auto_blob_t(buffer.peek(0), buffer.size()));
}

byte_buffer_t written_be(const config_packet_t& packet) {
  byte_buffer_t buffer;
  data_writer_be_t writer(buffer);
  packet.write_fields(writer);
  return buffer;
}

// The failed flag is taken after the parse, because a short or bad input still yields a packet
// with whatever was read. Callers pass temporary buffers and go on using the packet, so the packet
// must own its strings and signatures and not point into the buffer.
config_packet_ref_t read_be(const byte_buffer_t& buffer, bool* failed = nullptr) {
  data_reader_be_t reader(buffer);
  config_packet_ref_t packet = config_packet_t::from_stream(reader);
  if (failed != nullptr) *failed = reader.failed();
  return packet;
}

std::vector<std::string> keys_of(const config_section_t& section) {
  std::vector<std::string> keys;
  for (const config_entry_t& entry : section.entries) keys.emplace_back(entry.key.c_str());
  return keys;
}

// Holds two unrelated RSA keys for the whole suite, generated once because key generation is slow.
// Tests share them and must leave them unchanged: key_ signs, and other_key_ is there for the
// mismatch case.
class config_packet_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = new base::private_key_t();
    // A failed assertion returns from this function at once and leaves other_key_ null. Deleting a
    // null pointer does nothing, so the teardown copes with that.
    ASSERT_TRUE(key_->generate_rsa(1024));
    other_key_ = new base::private_key_t();
    ASSERT_TRUE(other_key_->generate_rsa(1024));
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_key_;
  }
  static base::private_key_t* key_;
  static base::private_key_t* other_key_;
};

base::private_key_t* config_packet_test::key_ = nullptr;
base::private_key_t* config_packet_test::other_key_ = nullptr;

TEST_F(config_packet_test, writes_the_exact_big_endian_layout) {
  // Nearly every field gets a value of its own, so that two fields written in the wrong order or
  // width show up in the hex.
  config_packet_ref_t packet = make_packet({make_section(0x11223344, {{4, 2, "k", "vv"}}, 7, 9)});
  packet->request_id = 0x0A0B0C0D;
  packet->flags = 0x10 | config_packet_t::flag_compressed;  // bit 0 never goes out
  config_section_t signed_section = make_section(5, {});
  signed_section.flags = config_section_t::flag_signed;
  signed_section.scheme = 3;
  signed_section.digest_algorithm = 0;
  signed_section.signature = base::test::blob_of("\xAB\xCD");
  packet->sections.append(signed_section);

  EXPECT_EQ(hex_of_buffer(written_be(*packet)),
            "01"        // revision
            "0a0b0c0d"  // request id
            "01"        // result: relay network success
            "00000010"  // flags, bit 0 cleared
            "00000002"  // sections
            "00000000"
            "11223344"
            "00000007"
            "0009"
            "00000001"  // section head
            "0004"
            "0002"
            "00000001"
            "6b"
            "00000002"
            "7676"  // entry
            "00000001"
            "00000005"
            "00000000"
            "0000"
            "00000000"  // signed, no entries
            "03"
            "00"
            "00000002"
            "abcd");  // scheme, digest, signature
}

TEST_F(config_packet_test, round_trips_in_both_byte_orders_and_sorts_entries_on_read) {
  // Filled by hand to keep the keys out of order on the wire; the writer sends entries as they are
  // stored and only the reader sorts them.
  config_section_t unsorted;
  unsorted.id = 3;
  for (const char* key : {"tq.b", "tq.a", "tq.c"}) {
    config_entry_t entry;
    // Both -1 and 65535 go out as ffff, so reading them back proves that the location code is
    // taken as signed and the priority as unsigned.
    entry.location_code = -1;
    entry.priority = 65535;
    entry.key = key;
    entry.value = "v";
    unsorted.entries.append(entry);
  }
  config_section_t signed_section = make_section(9, {{7, 1, "tq.x", "1"}});
  sign_section(signed_section, *key_);
  config_packet_ref_t packet = make_packet({unsorted, signed_section});

  for (bool little : {false, true}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    byte_buffer_t buffer;
    if (little) {
      data_writer_le_t writer(buffer);
      packet->write_fields(writer);
    } else {
      data_writer_be_t writer(buffer);
      packet->write_fields(writer);
    }
    config_packet_ref_t read;
    // Starts as true so that a branch that forgot to fetch the reader's state would fail the test.
    bool failed = true;
    if (little) {
      data_reader_le_t reader(buffer);
      read = config_packet_t::from_stream(reader);
      failed = reader.failed();
    } else {
      read = read_be(buffer, &failed);
    }
    EXPECT_FALSE(failed);
    ASSERT_EQ(read->sections.count(), 2u);
    EXPECT_EQ(read->header(), 0x3D01);
    EXPECT_TRUE(result_is_success(read->result));
    EXPECT_EQ(keys_of(read->sections[0]), (std::vector<std::string>{"tq.a", "tq.b", "tq.c"}));
    EXPECT_EQ(read->sections[0].entries[0].location_code, -1);
    EXPECT_EQ(read->sections[0].entries[0].priority, 65535);
    EXPECT_FALSE(read->sections[0].is_signed());
    const config_section_t& back = read->sections[1];
    EXPECT_EQ(back.id, 9u);
    EXPECT_TRUE(back.is_signed());
    EXPECT_EQ(back.scheme, 1);
    EXPECT_TRUE(back.signature == signed_section.signature);
    // The signature still verifies after the trip because it covers key and value bytes only, not
    // the integers whose byte order changes.
    EXPECT_TRUE(config_packet_t::verify_section(back, *key_));
  }
}

TEST_F(config_packet_test, result_and_revision_decide_what_follows) {
  struct case_t {
    const char* name;
    std::string hex;
    uint32_t flags;
    uint32_t sections;
    bool success;
  };
  // A result other than success ends the packet after 6 bytes: revision, request id and code.
  // Revision 0 goes on to the flags and stops there. Empty input must leave the constructor's
  // values, whose unknown result does not count as success.
  const case_t cases[] = {
      {"failure result stops after the code",
       "01"
       "00000001"
       "17",
       0, 0, false},
      {"revision 0 carries the flags only",
       "00"
       "00000001"
       "01"
       "00000020",
       0x20, 0, true},
      {"revision 1 carries sections",
       "01"
       "00000001"
       "01"
       "00000000"
       "00000001"
       "00000000"
       "00000004"
       "00000000"
       "0000"
       "00000000",
       0, 1, true},
      {"empty input", "", 0, 0, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    base::auto_blob_t bytes = base::test::blob_of_hex(c.hex);
    data_reader_be_t reader(bytes.data(), bytes.size());
    config_packet_ref_t packet = config_packet_t::from_stream(reader);
    EXPECT_EQ(packet->flags, c.flags);
    EXPECT_EQ(packet->sections.count(), c.sections);
    EXPECT_EQ(result_is_success(packet->result), c.success);
  }
}

TEST_F(config_packet_test, every_truncation_keeps_whole_sections_only) {
  config_packet_ref_t packet =
      make_packet({make_section(1, {{4, 1, "tq.a", "1"}}), make_section(2, {{4, 1, "tq.b", "2"}})});
  // Signing only the second section makes the cuts below fall inside a signature block as well as
  // inside section heads, entries and strings.
  sign_section(packet->sections[1], *key_);
  const byte_buffer_t full = written_be(*packet);
  // Where the first section ends: revision, id, code, flags, count, then it.
  const uint32_t first_end = 1 + 4 + 1 + 4 + 4 + (4 + 4 + 4 + 2 + 4) + (2 + 2 + 8 + 5);
  // With the sum above, the first section ends at 14 + 18 + 17 = 49 bytes. Lengths 0 to 48 must
  // therefore give no section, and every longer cut exactly one, since the second is never
  // complete. The reader fails each time, even where the cut falls exactly between the two
  // sections, because the count promised another.
  for (uint32_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    data_reader_be_t reader(full.peek(0), length);
    config_packet_ref_t read = config_packet_t::from_stream(reader);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(read->sections.count(), length >= first_end ? 1u : 0u);
    for (const config_section_t& section : read->sections) EXPECT_EQ(section.entries.count(), 1u);
  }
}

TEST_F(config_packet_test, counts_beyond_the_data_fail_without_reserving) {
  struct case_t {
    const char* name;
    std::string hex;
  };
  // Each input ends long before the count or length it announces. The string length fffffff0 also
  // covers wraparound: its four bytes end at offset 40, and 40 + 0xfffffff0 is 24 in 32 bits, so a
  // bounds check that adds first would accept it. The entry count case holds one complete entry,
  // with empty key and value, and still the unfinished section must be dropped.
  const case_t cases[] = {
      {"section count",
       "01"
       "00000000"
       "01"
       "00000000"
       "ffffffff"},
      {"entry count",
       "01"
       "00000000"
       "01"
       "00000000"
       "00000001"
       "00000000"
       "00000001"
       "00000000"
       "0000"
       "ffffffff"
       "0000"
       "0001"
       "00000000"
       "00000000"},
      {"string length",
       "01"
       "00000000"
       "01"
       "00000000"
       "00000001"
       "00000000"
       "00000001"
       "00000000"
       "0000"
       "00000001"
       "0000"
       "0001"
       "fffffff0"},
      {"signature length",
       "01"
       "00000000"
       "01"
       "00000000"
       "00000001"
       "00000001"
       "00000001"
       "00000000"
       "0000"
       "00000000"
       "00"
       "00"
       "ffffffff"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    base::auto_blob_t bytes = base::test::blob_of_hex(c.hex);
    data_reader_be_t reader(bytes.data(), bytes.size());
    config_packet_ref_t packet = config_packet_t::from_stream(reader);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(packet->sections.count(), 0u);
  }
}

// The fields after the flags, as the relay compresses them.
byte_buffer_t compressed_packet(const std::string& inner, uint32_t* compressed_length = nullptr) {
  // compress2 takes the capacity in this variable and replaces it with the real length, so
  // everything after the call must use bound and not the size of the vector. For empty input the
  // bound is still above zero, so the vector has storage.
  uLongf bound = compressBound(static_cast<uLong>(inner.size()));
  std::vector<Bytef> deflated(bound);
  EXPECT_EQ(compress2(deflated.data(), &bound, reinterpret_cast<const Bytef*>(inner.data()),
                      static_cast<uLong>(inner.size()), Z_BEST_COMPRESSION),
            Z_OK);
  byte_buffer_t buffer;
  data_writer_be_t writer(buffer);
  writer.write_u8(1);
  writer.write_u32(77);
  writer.write_u8(1);
  writer.write_u32(config_packet_t::flag_compressed);
  // The zlib stream is preceded by its compressed length. The inflated size is not sent, so a
  // reader learns it only by inflating.
  writer.write_u32(static_cast<uint32_t>(bound));
  writer.write_raw(deflated.data(), static_cast<uint32_t>(bound));
  if (compressed_length != nullptr) *compressed_length = static_cast<uint32_t>(bound);
  return buffer;
}

std::string sections_only(const config_packet_t& packet) {
  byte_buffer_t buffer = written_be(packet);
  // Revision, request id, code and flags precede the sections.
  return std::string(reinterpret_cast<const char*>(buffer.peek(0)) + 10, buffer.size() - 10);
}

TEST_F(config_packet_test, reads_compressed_sections_and_writes_them_plain) {
  // The first section's keys are given as b, a. The byte comparison at the end holds only if the
  // source's entries are in key order too, as the reader leaves its own.
  config_packet_ref_t source = make_packet(
      {make_section(1, {{4, 1, "tq.b", "2"}, {4, 1, "tq.a", "1"}}), make_section(2, {})});
  byte_buffer_t wire = compressed_packet(sections_only(*source));
  bool failed = true;
  config_packet_ref_t read = read_be(wire, &failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(read->request_id, 77u);
  ASSERT_EQ(read->sections.count(), 2u);
  EXPECT_EQ(keys_of(read->sections[0]), (std::vector<std::string>{"tq.a", "tq.b"}));

  // Written again it is the plain form, flags bit 0 cleared.
  source->request_id = 77;
  // The request id had to be set to 77 first because compressed_packet writes that fixed id, and
  // the id is part of the compared bytes.
  EXPECT_EQ(hex_of_buffer(written_be(*read)), hex_of_buffer(written_be(*source)));
}

TEST_F(config_packet_test, compressed_edge_cases) {
  config_packet_ref_t source =
      make_packet({make_section(1, {{4, 1, "tq.a", "1"}}), make_section(2, {{4, 1, "tq.b", "2"}})});
  // The last 5 bytes are the length and the single byte of the value "2". Cutting 3 of them below
  // leaves half a length field, so the second section is lost and the first is kept.
  const std::string inner = sections_only(*source);

  // An empty stream yields no sections.
  EXPECT_EQ(read_be(compressed_packet(std::string()))->sections.count(), 0u);

  // Inflated data that end early keep the sections read so far.
  EXPECT_EQ(read_be(compressed_packet(inner.substr(0, inner.size() - 3)))->sections.count(), 1u);

  // A damaged stream is read as far as it inflated, without a crash.
  uint32_t length = 0;
  byte_buffer_t damaged = compressed_packet(inner, &length);
  // The stream is the last thing in the buffer, so size minus length is its first byte. Offset 4
  // lies past the two-byte zlib header, which puts the damage in the deflate data and not in the
  // header check. How much inflates before the error is not fixed, hence only an upper bound on
  // the sections.
  damaged.peek(0)[damaged.size() - length + 4] ^= 0xFF;
  EXPECT_LE(read_be(damaged)->sections.count(), 2u);

  // A compressed length beyond the packet fails the reader.
  byte_buffer_t cut = compressed_packet(inner);
  // The length prefix now promises one byte more than the packet holds. Unlike inflated data that
  // end early, this is an error of the packet itself, so no section may be kept.
  cut.resize(cut.size() - 1);
  bool failed = false;
  EXPECT_EQ(read_be(cut, &failed)->sections.count(), 0u);
  EXPECT_TRUE(failed);
}

TEST_F(config_packet_test, refuses_a_stream_that_inflates_beyond_the_limit) {
  // One section whose value is a long run of one letter: tiny compressed.
  std::string inner;
  {
    byte_buffer_t buffer;
    data_writer_be_t writer(buffer);
    writer.write_u32(1);
    writer.write_u32(0);
    writer.write_u32(1);
    writer.write_u32(0);
    writer.write_u16(0);
    writer.write_u32(1);
    writer.write_i16(4);
    writer.write_u16(1);
    writer.write_string("tq.a");
    // The value alone is one byte over the limit, so the stream is too large however the bytes of
    // the section head are counted.
    const std::string huge(config_packet_t::max_inflated_size + 1, 'x');
    writer.write_u32(static_cast<uint32_t>(huge.size()));
    writer.write_raw(huge.data(), static_cast<uint32_t>(huge.size()));
    inner.assign(reinterpret_cast<const char*>(buffer.peek(0)), buffer.size());
  }
  uint32_t length = 0;
  byte_buffer_t wire = compressed_packet(inner, &length);
  // Deflate shrinks data by a factor of about 1030 at best, so these 16 MiB take roughly 16 KB.
  // The check confirms that a small packet is what triggers the limit.
  EXPECT_LT(length, 100000u);
  bool failed = false;
  EXPECT_EQ(read_be(wire, &failed)->sections.count(), 0u);
  EXPECT_TRUE(failed);  // the registry drops it rather than install an empty configuration
}

TEST_F(config_packet_test, sorting_orders_any_arrangement) {
  // A fixed seed gives the same keys on every run, so a failure can be repeated. The unsigned
  // multiplication wraps by definition, and the shift and mask give numbers from 0 to 32767.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  // The counts sit on both sides of the points where the sort changes its method: 15 and 16 for
  // insertion sort, 40 and 41 for the choice of pivot. Zero and one check that there is nothing to
  // do.
  for (uint32_t count : {0u, 1u, 2u, 15u, 16u, 17u, 40u, 41u, 100u, 1000u}) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      SCOPED_TRACE(testing::Message() << count << " entries, pattern " << pattern);
      tqnet::config_entry_list_t entries;
      std::vector<std::string> expected;
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = pattern == 0   ? next() % 50  // many equal keys
                         : pattern == 1 ? i            // ascending
                         : pattern == 2 ? count - i    // descending
                                        : next();
        char key[32];
        // Five digits hold the largest number, 32767, and the zero padding makes byte order agree
        // with numeric order: k00009 comes before k00010, where k9 would come after k10.
        std::snprintf(key, sizeof key, "tq.k%05u", value);
        config_entry_t entry;
        entry.key = key;
        entry.value = base::string_t::format("%u", i);
        entries.append(entry);
        expected.emplace_back(key);
      }
      config_packet_t::sort_entries(entries);
      std::sort(expected.begin(), expected.end());
      std::vector<std::string> got;
      std::vector<std::string> values;
      for (const config_entry_t& entry : entries) {
        got.emplace_back(entry.key.c_str());
        values.emplace_back(entry.value.c_str());
      }
      EXPECT_EQ(got, expected);
      std::sort(values.begin(), values.end());
      // Each value is the entry's original index and so is unique. The comparison above already
      // fixed the number of entries; with no value repeated among them, none can have been
      // overwritten by a copy of another.
      EXPECT_EQ(std::unique(values.begin(), values.end()), values.end()) << "an entry was lost";
    }
  }
}

// The entry sort as described, written plainly: a depth budget of
// 2 * floor(log2 n); ranges of fewer than 16 entries by insertion sort; a
// spent budget by heap sort; else the pivot is the median of the first,
// middle (first + n / 2) and last entry, above 40 entries the median of the
// medians of (first, first + s, first + 2s), (mid - s, mid, mid + s) and
// (last - 2s, last - s, last) with s = n / 8; the pivot moves to the last
// place, scans from both ends swap out-of-place pairs, the pivot goes
// between the two parts, and both parts are sorted with the budget left.
struct ref_entry_t {
  std::string key;
  int value;
};

// Sorts the half-open range from first to end in place. Every swap matters and not just the sorted
// result, because the caller compares where equal keys end up; reordering steps or relaxing a
// comparison changes the expected order.
void ref_sort(std::vector<ref_entry_t>& v, size_t first, size_t end, int budget) {
  auto less = [](const ref_entry_t& a, const ref_entry_t& b) { return a.key < b.key; };
  const size_t n = end - first;
  if (n < 16) {
    for (size_t i = first + 1; i < end; ++i) {
      // The strict comparison never moves an entry past one with an equal key, so ranges this
      // short keep equal keys in the order they came in.
      for (size_t j = i; j > first && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
    }
    return;
  }
  if (budget == 0) {
    // The standard does not say how heap sort orders equal keys, so the order left by this branch
    // depends on the library, unlike that of the other branches.
    std::make_heap(v.begin() + first, v.begin() + end, less);
    std::sort_heap(v.begin() + first, v.begin() + end, less);
    return;
  }
  // Sorts the three places, so the outer two may change as well. For 3, 1, 2 the first swap gives
  // 1, 3, 2, the second 1, 2, 3, and the last test finds nothing to do.
  auto median = [&](size_t a, size_t b, size_t c) {  // leaves the median at b
    if (less(v[b], v[a])) std::swap(v[a], v[b]);
    if (less(v[c], v[b])) {
      std::swap(v[b], v[c]);
      if (less(v[b], v[a])) std::swap(v[a], v[b]);
    }
  };
  const size_t mid = first + n / 2, last = end - 1;
  if (n > 40) {
    // For 41 entries from index 0, s is 5, mid is 20 and last is 40. The triples are (0, 5, 10),
    // (15, 20, 25) and (30, 35, 40), and their medians at 5, 20 and 35 are then sorted so that the
    // pivot lands at 20.
    const size_t s = n / 8;
    median(first, first + s, first + 2 * s);
    median(mid - s, mid, mid + s);
    median(last - 2 * s, last - s, last);
    median(first + s, mid, last - s);
  } else {
    median(first, mid, last);
  }
  std::swap(v[mid], v[last]);
  size_t i = first;
  // The index is unsigned but cannot drop below zero. The median step leaves an entry no greater
  // than the pivot at first or first + s, which stops the first downward scan, and after a swap i
  // is at least 1 and bounds j from below.
  size_t j = last - 1;
  while (true) {
    while (i <= j && less(v[i], v[last])) ++i;
    while (i <= j && less(v[last], v[j])) --j;
    // Both scans stop at keys equal to the pivot, so equal entries are swapped across too. If i
    // and j meet, that entry equals the pivot and may stay on either side.
    if (i >= j) break;
    std::swap(v[i++], v[j--]);
  }
  // Everything before i is no greater than the pivot and everything from i on is no smaller, so
  // the pivot takes its final place here. Leaving it out of both calls below makes every range
  // shorter, which ends the recursion.
  std::swap(v[i], v[last]);
  ref_sort(v, first, i, budget - 1);
  ref_sort(v, i + 1, end, budget - 1);
}

TEST_F(config_packet_test, equal_keys_end_in_the_described_order) {
  uint32_t seed = 77;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  // Starts at 16 because shorter ranges go straight to insertion sort, which keeps equal keys in
  // order. Few distinct keys give many ties, and the index stored as the value tells the tied
  // entries apart.
  for (const uint32_t count : {16u, 17u, 40u, 41u, 47u, 63u, 64u, 200u, 1000u}) {
    for (const uint32_t distinct : {2u, 7u, 30u}) {
      tqnet::config_entry_list_t entries;
      std::vector<ref_entry_t> reference;
      for (uint32_t i = 0; i < count; ++i) {
        const std::string key = "k" + std::to_string(next() % distinct);
        config_entry_t entry;
        entry.key = key.c_str();
        entry.value = base::string_t::format("%u", i);
        entries.append(entry);
        reference.push_back({key, static_cast<int>(i)});
      }
      // Halving until 1 is left counts floor(log2 n): 41, 20, 10, 5, 2, 1 is five steps, so the
      // budget is 10.
      int log = 0;
      for (uint32_t n = count; n > 1; n >>= 1) ++log;
      ref_sort(reference, 0, reference.size(), 2 * log);
      config_packet_t::sort_entries(entries);
      std::vector<std::string> got, expected;
      for (const config_entry_t& entry : entries)
        got.push_back(std::string(entry.key.c_str()) + "=" + entry.value.c_str());
      for (const ref_entry_t& entry : reference)
        expected.push_back(entry.key + "=" + std::to_string(entry.value));
      EXPECT_EQ(got, expected) << count << " entries, " << distinct << " keys";
    }
  }
}

TEST_F(config_packet_test, a_key_twice_does_not_verify) {
  // The signature is made by the same helper as for the second section, which verifies, so the
  // repeated key is the only thing that can cause the refusal.
  config_section_t twice = make_section(1, {{4, 1, "tq.a", "1"}, {4, 1, "tq.a", "2"}});
  sign_section(twice, *key_);
  EXPECT_FALSE(config_packet_t::verify_section(twice, *key_));
  config_section_t once = make_section(1, {{4, 1, "tq.a", "1"}, {4, 1, "tq.b", "2"}});
  sign_section(once, *key_);
  EXPECT_TRUE(config_packet_t::verify_section(once, *key_));
  config_section_t other_kind = once;
  other_kind.digest_algorithm = 2;
  EXPECT_FALSE(config_packet_t::verify_section(other_kind, *key_));
}

TEST_F(config_packet_test, verification_cases) {
  config_section_t good = make_section(1, {{4, 1, "tq.a", "1"}, {4, 1, "tq.b", "2"}});
  sign_section(good, *key_);
  EXPECT_TRUE(config_packet_t::verify_section(good, *key_));
  EXPECT_FALSE(config_packet_t::verify_section(good, *other_key_));

  // Checking a signature needs only the public half of the key. A key object that holds no key at
  // all must give false.
  base::private_key_t public_only;
  base::auto_blob_t pem = key_->to_public_pem();
  ASSERT_TRUE(public_only.from_public_pem(base::string_t(pem, base::string_t::utf8)));
  EXPECT_TRUE(config_packet_t::verify_section(good, public_only));
  EXPECT_FALSE(config_packet_t::verify_section(good, base::private_key_t()));

  config_section_t unsigned_copy = good;
  // The signature bytes are still present; the flag alone decides whether a section counts as
  // signed.
  unsigned_copy.flags = 0;
  EXPECT_FALSE(config_packet_t::verify_section(unsigned_copy, *key_));

  config_section_t other_digest = good;
  other_digest.digest_algorithm = 1;
  EXPECT_FALSE(config_packet_t::verify_section(other_digest, *key_));

  // One changed byte in a value, a key or the signature breaks it.
  for (int field = 0; field < 3; ++field) {
    config_section_t flipped = good;
    // The clone gives this copy signature bytes of its own, so the flip in the third round cannot
    // reach good, whatever a plain copy would share.
    flipped.signature = good.signature.clone();
    if (field == 0) flipped.entries[1].value = "3";
    if (field == 1) flipped.entries[0].key = "tq.c";
    if (field == 2) flipped.signature.data()[5] ^= 0x01;
    EXPECT_FALSE(config_packet_t::verify_section(flipped, *key_)) << field;
  }
}

// The relay's signature, made here without the helpers the code shares: an
// RSA PKCS #1 v1.5 signature with SHA-256 whose message is the 32-byte
// SHA-256 of the keys and values run together.
TEST_F(config_packet_test, verifies_the_relays_signature_form) {
  auto sha256 = [](const std::string& data) {
    std::string out(32, '\0');
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()),
                         &length, EVP_sha256(), nullptr),
              1);
    return out;
  };
  // EVP_PKEY_sign does not hash: it expects the finished 32-byte digest and wraps it with the
  // SHA-256 identifier and the padding. The first call, without an output, only asks for the size,
  // and the second signs and sets the real length. Any failure returns an empty string, which the
  // caller asserts against.
  auto rsa_sign_sha256 = [](const std::string& message_hash) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key_->pkey(), nullptr);
    std::string signature;
    size_t length = 0;
    if (EVP_PKEY_sign_init(context) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(context, EVP_sha256()) == 1 &&
        EVP_PKEY_sign(context, nullptr, &length,
                      reinterpret_cast<const unsigned char*>(message_hash.data()),
                      message_hash.size()) == 1) {
      signature.resize(length);
      if (EVP_PKEY_sign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                        reinterpret_cast<const unsigned char*>(message_hash.data()),
                        message_hash.size()) == 1) {
        signature.resize(length);
      } else {
        signature.clear();
      }
    }
    EVP_PKEY_CTX_free(context);
    return signature;
  };

  config_section_t section = make_section(1, {{4, 1, "tq.b", "two"}, {4, 1, "tq.a", "one"}});
  // Set by hand because sign_section is not used here; without the flag every case would be
  // refused before its signature was looked at.
  section.flags = config_section_t::flag_signed;
  const std::string content_digest = sha256("tq.aonetq.btwo");  // key order, no separators

  struct case_t {
    const char* name;
    std::string signed_message;
    bool verifies;
  };
  // The last message contains zero bytes, so its size is passed explicitly: 4 + 4 + 4 + 3 = 15.
  // Without it the string would end at the first zero.
  const case_t cases[] = {
      {"digest of the content", content_digest, true},
      {"the content itself", "tq.aonetq.btwo", false},
      {"values before keys", sha256("onetq.atwotq.b"), false},
      {"with length prefixes", sha256(std::string("\4\0\0\0tq.a\3\0\0\0one", 15)), false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Hashes once more, so the accepted case signs the SHA-256 of the content's SHA-256. The
    // second case signs the content hashed just once and must fail, which pins down the double
    // hash.
    const std::string signature = rsa_sign_sha256(sha256(c.signed_message));
    ASSERT_FALSE(signature.empty());
    section.signature = base::test::blob_of(signature);
    EXPECT_EQ(config_packet_t::verify_section(section, *key_), c.verifies);
  }
}

TEST_F(config_packet_test, entries_are_verified_in_key_order_whatever_the_wire_order) {
  // Signed over "a" then "b"; on the wire "b" comes first.
  config_section_t section = make_section(1, {{4, 1, "a", "x"}, {4, 1, "b", "y"}});
  sign_section(section, *key_);
  // Swapped after signing, so verification of the stored order fails first. Reading the packet
  // back sorts the entries and the same signature then holds; code that fills a section by hand
  // has to sort it before verifying.
  std::swap(section.entries[0], section.entries[1]);
  EXPECT_FALSE(config_packet_t::verify_section(section, *key_));
  config_packet_ref_t packet = make_packet({section});
  config_packet_ref_t read = read_be(written_be(*packet));
  ASSERT_EQ(read->sections.count(), 1u);
  EXPECT_EQ(keys_of(read->sections[0]), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(config_packet_t::verify_section(read->sections[0], *key_));
}

}  // namespace
