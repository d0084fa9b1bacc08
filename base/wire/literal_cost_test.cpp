/*
 * Compares the literal cost estimate with what zlib really produces for the same bytes, and checks
 * the counter's bookkeeping. bytes_of() makes repeatable content of several kinds,
 * huffman_only_bytes() gives the real size through a deflating stream set to literals only, and
 * the estimate must lie in a narrow band around it. The other tests cover how writes are split,
 * clear(), and a stream feeding the counter.
 */
#include "base/wire/literal_cost.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <tuple>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/deflate_stream.h"

namespace {

using base::literal_cost_t;

enum class content_t { noise, flat, text, flat_then_noise, four_values };

std::vector<std::uint8_t> bytes_of(content_t content, std::size_t n) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> data(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (content) {
      case content_t::noise:
        data[i] = static_cast<std::uint8_t>(rng());
        break;
      case content_t::flat:
        data[i] = 0xF4;
        break;
      case content_t::text:
        // 40 of every 61 bytes are equal and the other 21 vary within 0 to 12: i = 40 gives 280 %
        // 13 = 7.
        data[i] = static_cast<std::uint8_t>((i % 61) < 40 ? 0xF4 : (i * 7) % 13);
        break;
      case content_t::flat_then_noise:
        data[i] = i < 4096 ? 0x80 : static_cast<std::uint8_t>(rng());
        break;
      case content_t::four_values:
        data[i] = static_cast<std::uint8_t>(0x40 * (rng() & 3));
        break;
    }
  }
  return data;
}

// What zlib's literal coding makes of the bytes, without the stream's header
// and closing sync marker.
double huffman_only_bytes(const std::vector<std::uint8_t>& data) {
  base::byte_buffer_t out;
  base::deflate_stream_t stream(out);
  stream.set_literal_only(true);
  stream.write(data.data(), static_cast<std::uint32_t>(data.size()));
  stream.flush();
  // The header is 2 bytes. The marker is three bits, padding to a byte and four length bytes, so 5
  // is right to within a byte.
  return static_cast<double>(out.size()) - 2 - 5;
}

TEST(literal_cost, estimates_zlibs_literal_coding_within_a_few_per_cent) {
  // What, of which content, how many bytes.
  const std::tuple<const char*, content_t, std::size_t> cases[] = {
      {"noise", content_t::noise, 200000},
      {"flat", content_t::flat, 100000},
      {"text", content_t::text, 70000},
      {"a flat tile, then noise", content_t::flat_then_noise, 65536},
      {"four values", content_t::four_values, 50000},
      {"noise less than a block", content_t::noise, 9000},
  };
  // 200000 bytes make 12 closed runs and an open one of 3392, while 9000 never close a run, so
  // both parts of bytes() are covered.
  for (const auto& [name, content, n] : cases) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> data = bytes_of(content, n);
    literal_cost_t cost;
    cost.add(data.data(), data.size());
    const double real = huffman_only_bytes(data);
    EXPECT_EQ(cost.counted(), n);
    // Never much below the real figure: literal coding must not be chosen
    // on a promise it does not keep.
    EXPECT_GE(cost.bytes(), real * 0.99);
    EXPECT_LE(cost.bytes(), real * 1.03);
  }
}

TEST(literal_cost, writes_of_any_size_count_as_one_and_clear_starts_afresh) {
  const std::vector<std::uint8_t> data = bytes_of(content_t::text, 70000);
  literal_cost_t whole;
  whole.add(data.data(), data.size());
  literal_cost_t split;
  // The first three writes end at 4097, so the fourth crosses the run boundary at 16384. Odd sizes
  // also shift which of the four tables a byte lands in, which must not matter as they are summed.
  const std::size_t sizes[] = {1, 3, 4093, 16384, 5, 20000};
  std::size_t at = 0;
  for (std::size_t i = 0; at < data.size(); ++i) {
    const std::size_t n = std::min(sizes[i % std::size(sizes)], data.size() - at);
    split.add(data.data() + at, n);
    at += n;
  }
  EXPECT_DOUBLE_EQ(split.bytes(), whole.bytes());

  split.clear();
  EXPECT_EQ(split.counted(), 0u);
  EXPECT_EQ(split.bytes(), 0.0);
  const std::vector<std::uint8_t> noise = bytes_of(content_t::noise, 1000);
  split.add(noise.data(), noise.size());
  literal_cost_t fresh;
  fresh.add(noise.data(), noise.size());
  EXPECT_DOUBLE_EQ(split.bytes(), fresh.bytes());
}

TEST(literal_cost, a_stream_counts_what_is_written_while_told_to) {
  base::byte_buffer_t out;
  base::deflate_stream_t stream(out);
  literal_cost_t cost;
  const std::vector<std::uint8_t> data = bytes_of(content_t::noise, 3000);
  stream.write(data.data(), 1000);
  stream.count_into(&cost);
  stream.write(data.data() + 1000, 1500);
  // Detaching also matters for lifetime: `cost` is destroyed before `stream`, which must not keep
  // a pointer to it.
  stream.count_into(nullptr);
  stream.write(data.data() + 2500, 500);
  EXPECT_EQ(cost.counted(), 1500u);
}

}  // namespace
