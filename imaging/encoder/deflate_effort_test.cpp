#include "imaging/encoder/deflate_effort.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using imaging::deflate_effort_t;

enum class content_t { noise, text, repeated_noise, tile_then_noise, few_blocks };

// One frame's plane data: 64 KiB, but for a whole screen of noise behind a
// flat tile (256 KiB) and a few blocks of typing (2 KiB).
std::vector<std::uint8_t> frame_of(content_t content, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::size_t bytes = content == content_t::tile_then_noise ? 256 * 1024
                            : content == content_t::few_blocks    ? 2 * 1024
                                                                  : 64 * 1024;
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < data.size(); ++i) {
    switch (content) {
      case content_t::noise:
      case content_t::few_blocks:
        data[i] = static_cast<std::uint8_t>(rng());
        break;
      case content_t::tile_then_noise:  // one tile's luma flat, as a marker is
        data[i] = i < 4096 ? 0x80 : static_cast<std::uint8_t>(rng());
        break;
      case content_t::text:
        data[i] = static_cast<std::uint8_t>((i % 61) < 40 ? 0xF4 : (i * 7) % 13);
        break;
      case content_t::repeated_noise:  // 24 KiB of noise twice: only the search sees it
        data[i] = i >= 24 * 1024 && i < 48 * 1024 ? data[i - 24 * 1024]
                                                  : static_cast<std::uint8_t>(rng());
        break;
    }
  }
  return data;
}

struct coder_t {
  base::byte_buffer_t out;
  base::deflate_stream_t stream{out};
  deflate_effort_t effort{stream};
  std::vector<std::uint8_t> sent;
  // Codes one frame a tile's 4 KiB at a time, as a slice does; true when
  // it began literally.
  bool frame(content_t content, std::uint32_t seed) {
    const bool literal = stream.literal_only();
    const std::vector<std::uint8_t> data = frame_of(content, seed);
    for (std::size_t at = 0; at < data.size(); at += 4096) {
      stream.write(data.data() + at,
                   static_cast<std::uint32_t>(std::min<std::size_t>(4096, data.size() - at)));
      effort.after_write();
    }
    stream.flush();
    effort.after_frame();
    sent.insert(sent.end(), data.begin(), data.end());
    return literal;
  }
  std::vector<std::uint8_t> inflated() {
    std::vector<std::uint8_t> result(sent.size() + 1);
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(out.peek(0));
    z.avail_in = out.size();
    z.next_out = result.data();
    z.avail_out = static_cast<uInt>(result.size());
    EXPECT_NE(inflate(&z, Z_SYNC_FLUSH), Z_STREAM_ERROR);
    result.resize(result.size() - z.avail_out);
    inflateEnd(&z);
    return result;
  }
};

struct case_t {
  const char* name;
  std::vector<content_t> frames;
  std::vector<bool> literal;  // how each frame went
};

TEST(deflate_effort, chooses_literal_coding_only_where_the_search_finds_nothing) {
  const content_t n = content_t::noise, t = content_t::text, r = content_t::repeated_noise,
                  m = content_t::tile_then_noise, f = content_t::few_blocks;
  const std::vector<case_t> cases = {
      {"noise goes literal after one searched frame", {n, n, n, n}, {false, true, true, true}},
      {"text keeps the search", {t, t, t}, {false, false, false}},
      {"text after noise searches again", {n, n, t, t, n}, {false, true, true, false, false}},
      // Judged on the same bytes, repeats the search finds keep it.
      {"repeats only the search sees keep it", {r, r, r, r}, {false, false, false, false}},
      // The flat tile made the search's share of the first bytes look better
      // than literal coding of the rest.
      {"noise behind a flat tile goes literal and stays",
       {m, m, m, m, m},
       {false, true, true, true, true}},
      {"typing after noise searches again", {n, n, f, f, n}, {false, true, true, false, false}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    coder_t coder;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(coder.frame(c.frames[i], static_cast<std::uint32_t>(i)), c.literal[i]) << i;
    }
    EXPECT_EQ(coder.inflated(), coder.sent);
  }
}

TEST(deflate_effort, literal_coding_costs_few_bytes_on_noise) {
  coder_t searched;
  coder_t chosen;
  for (std::uint32_t i = 0; i < 4; ++i) {
    chosen.frame(content_t::noise, i);
    const std::vector<std::uint8_t> data = frame_of(content_t::noise, i);
    searched.stream.write(data.data(), static_cast<std::uint32_t>(data.size()));
    searched.stream.flush();
  }
  EXPECT_TRUE(chosen.stream.literal_only());
  EXPECT_LE(static_cast<double>(chosen.out.size()),
            static_cast<double>(searched.out.size()) * deflate_effort_t::keep_within);
}

TEST(deflate_effort, the_search_returns_now_and_then) {
  coder_t coder;
  std::vector<std::uint32_t> searched;
  for (std::uint32_t i = 0; i < deflate_effort_t::recheck_frames + 3; ++i) {
    if (!coder.frame(content_t::noise, i)) searched.push_back(i);
  }
  EXPECT_EQ(searched, (std::vector<std::uint32_t>{0, deflate_effort_t::recheck_frames + 1}));
  EXPECT_EQ(coder.inflated(), coder.sent);
}

TEST(deflate_effort, a_poor_frame_goes_literal_once_its_first_bytes_are_judged) {
  coder_t coder;
  const std::vector<std::uint8_t> noise = frame_of(content_t::noise, 3);
  std::vector<bool> literal;
  for (std::uint32_t at = 0; at < noise.size(); at += 16 * 1024) {
    coder.stream.write(noise.data() + at, 16 * 1024);
    coder.effort.after_write();
    literal.push_back(coder.stream.literal_only());
  }
  coder.stream.flush();
  // The rest of the frame is too little to judge: the trial goes on.
  coder.effort.after_frame();
  EXPECT_EQ(literal, (std::vector<bool>{false, false, false, true}));
  EXPECT_TRUE(coder.stream.literal_only());
  coder.sent = noise;
  EXPECT_EQ(coder.inflated(), coder.sent);

  // Text is judged too and keeps the search.
  coder_t text;
  const std::vector<std::uint8_t> lines = frame_of(content_t::text, 3);
  for (std::uint32_t at = 0; at < lines.size(); at += 16 * 1024) {
    text.stream.write(lines.data() + at, 16 * 1024);
    text.effort.after_write();
    EXPECT_FALSE(text.stream.literal_only());
  }
}

TEST(deflate_effort, stored_streams_are_left_alone_and_judged_again_after) {
  coder_t coder;
  coder.stream.set_level(0);
  std::vector<bool> literal;
  for (std::uint32_t i = 0; i < 3; ++i) literal.push_back(coder.frame(content_t::noise, i));
  coder.stream.set_level(Z_DEFAULT_COMPRESSION);
  // The first frame back is coded uncounted, so not judged.
  for (std::uint32_t i = 3; i < 6; ++i) literal.push_back(coder.frame(content_t::noise, i));
  EXPECT_EQ(literal, (std::vector<bool>{false, false, false, false, false, true}));
  EXPECT_EQ(coder.inflated(), coder.sent);
}

TEST(deflate_effort, small_frames_are_not_judged) {
  coder_t coder;
  const std::vector<std::uint8_t> noise = frame_of(content_t::noise, 1);
  for (int i = 0; i < 10; ++i) {
    coder.stream.write(noise.data() + 1000 * i, 1000);
    coder.stream.flush();
    coder.effort.after_frame();
  }
  EXPECT_FALSE(coder.stream.literal_only());
}

}  // namespace
