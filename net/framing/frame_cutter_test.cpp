/*
 * Checks that the cutter yields the same payloads however its input is split, and that an overlong
 * length or a bad var32 prefix stops it. A test encodes frames with framed() or spells them out in
 * hex, uncovers the bytes step by step in a source_t and collects the payloads in a run_t. The
 * cutter lives in the run_t, so repeated cut() calls on one run_t go on with the same stream.
 */
#include "net/framing/frame_cutter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "base/wire/wire_test_util.h"

namespace tqnet {
namespace {

using base::test::bytes_t;
using base::test::hex;

// Input that becomes visible up to `visible`, at most `per_read` per call.
struct source_t {
  bytes_t bytes;
  size_t position = 0;
  size_t visible = 0;
  uint32_t per_read = 0xFFFFFFFF;
  uint32_t operator()(void* into, uint32_t n) {
    // visible must not fall below position: the difference is unsigned and would wrap. Running dry
    // gives 0, which the cutter takes as nothing there for now.
    const size_t got = std::min<size_t>({n, visible - position, per_read});
    if (got) std::memcpy(into, bytes.data() + position, got);
    position += got;
    return static_cast<uint32_t>(got);
  }
};

struct run_t {
  frame_cutter_t cutter;
  std::vector<std::string> frames;
  // Asked again at the start of each frame, so a test can change it between two cut() calls.
  uint8_t mode = framing_u16;
  frame_cutter_t::status_t cut(source_t& source) {
    return cutter.cut(
        source, [&] { return mode; },
        [&](base::auto_blob_t&& payload) {
          // Copied out, because the cutter replaces its blob as soon as this callback returns.
          frames.emplace_back(reinterpret_cast<const char*>(payload.data()), payload.size());
          EXPECT_TRUE(payload.is_valid());
        });
  }
};

bytes_t framed(uint8_t mode, const std::vector<std::string>& payloads) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  for (const std::string& p : payloads) {
    write_frame_prefix(writer, mode, static_cast<uint32_t>(p.size()));
    writer.write_raw(p.data(), static_cast<uint32_t>(p.size()));
  }
  return base::test::bytes_of(buffer);
}

const std::vector<std::string> payloads = {"", "a", std::string(300, 'x'), "hello", ""};

// Every split of the input into two calls, and into up to three at the
// small sizes, gives the same frames.
TEST(frame_cutter, every_split_gives_the_same_frames) {
  for (const uint8_t mode : {framing_u8, framing_u16, framing_u32, framing_varint}) {
    std::vector<std::string> expected = payloads;
    // A one-byte prefix cannot hold 300: the cast would write 44 and the rest of the payload would
    // be read as further frames.
    if (mode == framing_u8) expected[2].resize(200);
    const bytes_t bytes = framed(mode, expected);
    for (size_t split = 0; split <= bytes.size(); ++split) {
      run_t run;
      run.mode = mode;
      source_t source{bytes};
      source.visible = split;
      run.cut(source);
      source.visible = bytes.size();
      // The mode is still set after the last frame, so the cutter has already begun another one
      // and waits for its prefix.
      EXPECT_EQ(run.cut(source), frame_cutter_t::status_waiting);
      EXPECT_EQ(run.frames, expected) << int{mode} << " split " << split;
    }
    const bytes_t small = framed(mode, {"", "ab", "c"});
    for (size_t first = 0; first <= small.size(); ++first) {
      // Starting at first keeps visible from shrinking. Equal values add a call that finds no new
      // bytes.
      for (size_t second = first; second <= small.size(); ++second) {
        run_t run;
        run.mode = mode;
        source_t source{small};
        for (const size_t visible : {first, second, small.size()}) {
          source.visible = visible;
          run.cut(source);
        }
        EXPECT_EQ(run.frames, (std::vector<std::string>{"", "ab", "c"}));
      }
    }
    // One byte per call.
    run_t run;
    run.mode = mode;
    source_t source{bytes};
    source.per_read = 1;
    for (size_t visible = 0; visible <= bytes.size(); ++visible) {
      source.visible = visible;
      run.cut(source);
    }
    EXPECT_EQ(run.frames, expected) << int{mode};
  }
}

TEST(frame_cutter, varint_prefix_bounds) {
  // The length in 81 80 c0 02 is 1 + (0x40 << 14) + (2 << 21) = 5242881, one above default_limit.
  // In 80 80 80 80 10 the last byte would add 0x10 << 28, which is 2^32.
  const struct {
    const char* bytes;
    frame_cutter_t::status_t status;
    size_t frames;
  } cases[] = {
      {"ac02", frame_cutter_t::status_waiting, 0},                  // 300 announced, none there
      {"80 80 80 80 00", frame_cutter_t::status_waiting, 1},        // five bytes, value 0
      {"ff ff ff ff 8f 01", frame_cutter_t::status_bad_prefix, 0},  // fifth continuation byte
      {"80 80 80 80 10", frame_cutter_t::status_bad_prefix, 0},     // beyond 32 bits
      {"81 80 c0 02", frame_cutter_t::status_too_long, 0},          // 5 MiB + 1
      {"80 80 c0 02", frame_cutter_t::status_waiting, 0},           // exactly 5 MiB: allowed
  };
  for (const auto& c : cases) {
    run_t run;
    run.mode = framing_varint;
    source_t source{hex(c.bytes)};
    source.visible = source.bytes.size();
    EXPECT_EQ(run.cut(source), c.status) << c.bytes;
    EXPECT_EQ(run.frames.size(), c.frames) << c.bytes;
  }
}

TEST(frame_cutter, limit_stops_for_good_before_allocating) {
  run_t run;
  run.mode = framing_u32;
  source_t source{hex("ffffffff 00")};
  source.visible = source.bytes.size();
  EXPECT_EQ(run.cut(source), frame_cutter_t::status_too_long);
  EXPECT_TRUE(run.cutter.broken());
  // The stored status comes back without another read, so the byte left in the source is not taken
  // for a new prefix.
  EXPECT_EQ(run.cut(source), frame_cutter_t::status_too_long);

  run_t small;
  // The limit itself is allowed: length 3 passes and delivers abc, length 4 fails. The frame
  // delivered before the failure stays delivered.
  small.cutter.set_limit(3);
  small.mode = framing_u8;
  source_t bytes{hex("03 616263 04 61626364")};
  bytes.visible = bytes.bytes.size();
  EXPECT_EQ(small.cut(bytes), frame_cutter_t::status_too_long);
  EXPECT_EQ(small.frames, (std::vector<std::string>{"abc"}));
}

TEST(frame_cutter, no_new_frame_without_a_mode_but_the_started_one_ends) {
  run_t run;
  run.mode = framing_u16;
  source_t source{hex("0002 6162 0001 63")};
  // Uncovers the prefix 0002 and the first of its two payload bytes.
  source.visible = 3;
  EXPECT_EQ(run.cut(source), frame_cutter_t::status_waiting);
  run.mode = framing_none;  // receiving turned off mid-payload
  source.visible = source.bytes.size();
  // The missing byte completes ab; the next mode asked for is 0, so 0001 63 stays unread in the
  // source.
  EXPECT_EQ(run.cut(source), frame_cutter_t::status_stopped);
  EXPECT_EQ(run.frames, (std::vector<std::string>{"ab"}));
  run.mode = 3;  // not a mode
  EXPECT_EQ(run.cut(source), frame_cutter_t::status_stopped);
  // status_stopped does not count as broken, so a valid mode lets the cutter pick up at 0001 63.
  run.mode = framing_u16;
  run.cut(source);
  EXPECT_EQ(run.frames.size(), 2u);
}

}  // namespace
}  // namespace tqnet
