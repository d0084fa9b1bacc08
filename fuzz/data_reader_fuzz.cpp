// The data readers of both byte orders, driven by a script of reads over
// the same bytes. Every read that succeeds is written back with the writer
// of the same order: fixed-width values and length-prefixed blocks must give
// back the bytes they were read from, varints and texts their value. A
// throwing reader may only throw data_stream_exception_t.
//
// Input: one byte n, then n script bytes, then the bytes to read.

#include <cstring>

#include "base/error/exception.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "fuzz/fuzz_check.h"

namespace {

using base::byte_buffer_t;
using base::prot::data_reader_t;
using base::prot::data_writer_t;

// One input makes four runs: little and big endian, first with a reader that records failure, then
// with one that throws. run_script keeps a single reader for the whole script, so position and
// failed state carry over from step to step, while the output buffer and writer are new each time.
// The step helpers note where the reader stands, read, write the value out and compare. Steps that
// return end with checks on the reader's state and bounds; a throw ends the script.
const uint8_t k_utf8_mark[3] = {0xEF, 0xBB, 0xBF};

// Filled by read_upid and compared with nothing, so only the checks after the switch cover that
// read.
struct upid_t {
  uint32_t pid = 0;
  uint64_t word = 0;
};

// What the writer produced equals the bytes the read consumed.
void expect_echo(const byte_buffer_t& written, const uint8_t* consumed, uint32_t n) {
  // The size is checked first because the line below looks at n written bytes, and because surplus
  // output would go unseen if only the first n were compared.
  FUZZ_CHECK(written.size() == n);
  // memcmp needs valid pointers even for a length of zero, so an empty echo skips it.
  FUZZ_CHECK(n == 0 || std::memcmp(written.peek(n), consumed, n) == 0);
}

// A text keeps its value through a write and a read unless it starts with
// the mark or ends in NUL, which the read drops.
bool text_survives(const base::string_t& text) {
  const uint32_t n = text.length();
  if (n >= 3 && std::memcmp(text.c_str(), k_utf8_mark, 3) == 0) return false;
  // Goes by the stored length, not strlen, since a text may hold NULs: "ab\0" has n = 3 and is
  // left out, "a\0b" is still checked. An empty text counts as surviving and index n - 1 is not
  // touched.
  return n == 0 || text.c_str()[n - 1] != '\0';
}

// The reader and writer must share a byte order and out must be empty on entry, or the echo cannot
// match. Comparing bytes instead of values also works for a float NaN, which is not equal to
// itself.
template <class T>
void check_fixed(data_reader_t& reader, data_writer_t& writer, byte_buffer_t& out,
                 void (data_reader_t::*read)(T&), void (data_writer_t::*write)(T)) {
  const uint32_t before = reader.position();
  const uint8_t* at = reader.current();
  T value{};
  (reader.*read)(value);
  // Also true when an earlier step failed the reader; either way there is no value to write back.
  if (reader.failed()) return;
  (writer.*write)(value);
  expect_echo(out, at, reader.position() - before);
}

// Callers must name reader_class_t: it appears in no parameter type, so it cannot be deduced, and
// it is needed to build the second reader over out. T follows from the two member pointers.
template <class reader_class_t, class T>
void check_varint(data_reader_t& reader, data_writer_t& writer, byte_buffer_t& out,
                  void (data_reader_t::*read)(T&), uint32_t (data_writer_t::*write)(T)) {
  T value{};
  (reader.*read)(value);
  if (reader.failed()) return;
  const uint32_t n = (writer.*write)(value);
  // out was empty before the write, so the returned count must equal its whole size.
  FUZZ_CHECK(n == out.size());
  T again{};
  reader_class_t back(out);
  (back.*read)(again);
  // Bytes left over would mean that the writer and reader disagree on where the varint ends.
  FUZZ_CHECK(!back.failed() && back.remaining() == 0);
  FUZZ_CHECK(again == value);
}

template <class reader_class_t, class writer_class_t>
void run_script(const uint8_t* script, size_t script_size, const uint8_t* data, uint32_t size,
                bool throwing) {
  // Declared outside the try block so that the handler can still ask it whether it failed.
  reader_class_t reader(data, size);
  reader.set_throw_on_error(throwing);
  try {
    for (size_t i = 0; i < script_size; ++i) {
      const uint8_t op = script[i];
      const uint32_t before = reader.position();
      const bool failed_before = reader.failed();
      byte_buffer_t out;
      writer_class_t writer(out);
      // One script byte gives both the operation and its small argument: 36 % 22 is 14, a raw
      // read, and 36 >> 5 is 1, its length. The argument ranges from 0 to 7.
      switch (op % 22) {
        case 0:
          check_fixed(reader, writer, out, &data_reader_t::read_u8, &data_writer_t::write_u8);
          break;
        case 1:
          check_fixed(reader, writer, out, &data_reader_t::read_u16, &data_writer_t::write_u16);
          break;
        case 2:
          check_fixed(reader, writer, out, &data_reader_t::read_u32, &data_writer_t::write_u32);
          break;
        case 3:
          check_fixed(reader, writer, out, &data_reader_t::read_u64, &data_writer_t::write_u64);
          break;
        case 4:
          check_fixed(reader, writer, out, &data_reader_t::read_i8, &data_writer_t::write_i8);
          break;
        case 5:
          check_fixed(reader, writer, out, &data_reader_t::read_i16, &data_writer_t::write_i16);
          break;
        case 6:
          check_fixed(reader, writer, out, &data_reader_t::read_i32, &data_writer_t::write_i32);
          break;
        case 7:
          check_fixed(reader, writer, out, &data_reader_t::read_i64, &data_writer_t::write_i64);
          break;
        case 8:
          check_fixed(reader, writer, out, &data_reader_t::read_float, &data_writer_t::write_float);
          break;
        case 9: {
          // Starts as true so that the check below proves that a failed read stored false and did
          // not just leave the variable alone.
          bool value = true;
          reader.read_bool(value);
          if (reader.failed()) FUZZ_CHECK(!value);
          break;
        }
        case 10: {
          // Taken before the read, so the comparison covers the length prefix as well as the
          // content.
          const uint8_t* at = reader.current();
          base::auto_blob_t blob;
          reader.read_blob(blob);
          if (reader.failed()) break;
          FUZZ_CHECK(blob.is_valid());
          writer.write_blob(blob);
          expect_echo(out, at, reader.position() - before);
          break;
        }
        case 11: {
          const uint8_t* at = reader.current();
          byte_buffer_t buffer;
          reader.read_buffer(buffer);
          if (reader.failed()) break;
          writer.write_buffer(buffer);
          expect_echo(out, at, reader.position() - before);
          break;
        }
        case 12:
        case 13: {
          base::string_t text;
          if (op % 22 == 12) {
            reader.read_string(text);
          } else {
            // The length comes from the script, not from the data: 101 % 22 is 13 and 101 >> 5 is
            // 3, so three bytes are asked for. The text is then written and reread in the
            // length-prefixed form, like that of case 12.
            reader.read_string_n(text, op >> 5);
          }
          if (reader.failed() || !text_survives(text)) break;
          writer.write_string(text);
          reader_class_t back(out);
          base::string_t again;
          back.read_string(again);
          FUZZ_CHECK(!back.failed() && again == text);
          break;
        }
        case 14: {
          uint8_t raw[8] = {};
          // At most 7, so the read fits in raw.
          const uint32_t n = op >> 5;
          const uint8_t* at = reader.current();
          reader.read_raw(raw, n);
          if (reader.failed()) break;
          FUZZ_CHECK(reader.position() == before + n);
          FUZZ_CHECK(n == 0 || std::memcmp(raw, at, n) == 0);
          break;
        }
        case 15:
          check_varint<reader_class_t>(reader, writer, out, &data_reader_t::read_varint32,
                                       &data_writer_t::write_varint32);
          break;
        case 16:
          check_varint<reader_class_t>(reader, writer, out, &data_reader_t::read_varint_i32,
                                       &data_writer_t::write_varint_i32);
          break;
        case 17:
          check_varint<reader_class_t>(reader, writer, out, &data_reader_t::read_varint64,
                                       &data_writer_t::write_varint64);
          break;
        case 18:
          check_varint<reader_class_t>(reader, writer, out, &data_reader_t::read_varint_i64,
                                       &data_writer_t::write_varint_i64);
          break;
        case 19: {
          // Spreads the targets from start to end: with 70 bytes, script byte 107 gives 3 * 70 / 7
          // = 30, and an argument of 7 gives the end itself, which must be accepted.
          const uint32_t target = (op >> 5) * size / 7;
          FUZZ_CHECK(reader.seek(target) == (target <= size));
          break;
        }
        case 20:
          // Moves by -3 to 4 bytes, so backward skips and skips past either end occur; the range
          // checks below judge the result.
          reader.skip(static_cast<int32_t>(op >> 5) - 3);
          break;
        case 21: {
          upid_t id;
          reader.read_upid(id);
          break;
        }
      }
      // A failed reader stays failed; the position never leaves the range.
      if (failed_before) FUZZ_CHECK(reader.failed());
      FUZZ_CHECK(reader.position() <= reader.size());
      FUZZ_CHECK(reader.remaining() == reader.size() - reader.position());
    }
  } catch (const base::prot::data_stream_exception_t&) {
    FUZZ_CHECK(throwing);
    // The thrower must be this reader: an exception from a helper's second reader, with this one
    // still sound, fails here.
    FUZZ_CHECK(reader.failed());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  // The script is cut to what the input holds: with size 10, a first byte of 3 leaves 6 bytes to
  // read, while 200 gives a script of 9 and no bytes. This keeps the subtraction for n from
  // wrapping.
  const size_t script_size = data[0] < size - 1 ? data[0] : size - 1;
  const uint8_t* script = data + 1;
  const uint8_t* bytes = script + script_size;
  const uint32_t n = static_cast<uint32_t>(size - 1 - script_size);
  for (bool throwing : {false, true}) {
    run_script<base::prot::data_reader_le_t, base::prot::data_writer_le_t>(script, script_size,
                                                                           bytes, n, throwing);
    run_script<base::prot::data_reader_be_t, base::prot::data_writer_be_t>(script, script_size,
                                                                           bytes, n, throwing);
  }
  return 0;
}
