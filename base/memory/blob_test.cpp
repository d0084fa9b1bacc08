#include "base/memory/blob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "base/containers/array.h"

namespace base {
namespace {

auto_blob_t bytes_of(const std::string& text) {
  return auto_blob_t(text.data(), static_cast<uint32_t>(text.size()));
}

std::string text_of(const auto_blob_t& blob) {
  return std::string(reinterpret_cast<const char*>(blob.data()), blob.size());
}

TEST(blob, no_blob_and_an_empty_blob_are_different_values) {
  const auto_blob_t none;
  const auto_blob_t empty(0u);
  EXPECT_FALSE(none.is_valid());
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_TRUE(empty.is_valid());
  EXPECT_NE(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0u);

  struct case_t {
    auto_blob_t a;
    auto_blob_t b;
    bool equal;
  };
  const case_t cases[] = {
      {auto_blob_t(), auto_blob_t(), true},     {auto_blob_t(), auto_blob_t(0u), false},
      {auto_blob_t(0u), auto_blob_t(), false},  {auto_blob_t(0u), auto_blob_t(0u), true},
      {bytes_of("abc"), bytes_of("abc"), true}, {bytes_of("abc"), bytes_of("abd"), false},
      {bytes_of("abc"), bytes_of("ab"), false}, {bytes_of("xabc").slice(1), bytes_of("abc"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << text_of(c.a) << " vs " << text_of(c.b);
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
}

TEST(blob, construction_from_held_and_raw_blobs_views_the_whole_blob) {
  auto_acquire_t<blob_t> held;
  blob_t::create(6, held);
  std::memcpy(held.get()->data(), "abcdef", 6);
  const auto_blob_t from_held(held);
  EXPECT_EQ(text_of(from_held), "abcdef");
  const auto_blob_t from_raw(held.get());
  EXPECT_EQ(from_raw.data(), from_held.data());
  EXPECT_EQ(from_raw.size(), 6u);
  const auto_blob_t from_null(static_cast<blob_t*>(nullptr));
  EXPECT_FALSE(from_null.is_valid());
}

TEST(blob, the_block_goes_with_the_last_window) {
  auto_acquire_t<blob_t> held;
  blob_t::create(4, held);
  blob_t* blob = held.get();
  {
    auto_blob_t a(held);
    auto_blob_t b = a.slice(1);
    EXPECT_EQ(blob->add_ref(), 4u);  // held, a, b and this one
    EXPECT_EQ(blob->release(), 3u);
  }
  EXPECT_EQ(blob->add_ref(), 2u);
  EXPECT_EQ(blob->release(), 1u);
  // Destroying `held` frees the block; the sanitizer reports a leak otherwise.
}

TEST(blob, slices_are_clamped_to_the_window_and_the_blob) {
  const auto_blob_t five = bytes_of("01234");
  struct case_t {
    uint32_t offset;
    uint32_t length;  // UINT32_MAX: the one-argument form
    std::string expected;
  };
  const case_t cases[] = {
      {0, UINT32_MAX, "01234"}, {3, UINT32_MAX, "34"}, {5, UINT32_MAX, ""}, {7, UINT32_MAX, ""},
      {1, 10, "1234"},          {1, 2, "12"},          {0, 0, ""},          {9, 2, ""},
      {UINT32_MAX - 1, 5, ""},
  };
  for (const auto& c : cases) {
    const auto_blob_t part =
        c.length == UINT32_MAX ? five.slice(c.offset) : five.slice(c.offset, c.length);
    EXPECT_EQ(text_of(part), c.expected) << c.offset << "," << c.length;
    EXPECT_TRUE(part.is_valid());
  }
  // A window inside a larger blob stays inside its own window.
  const auto_blob_t middle = bytes_of("abcdefgh").slice(2, 4);  // cdef
  EXPECT_EQ(text_of(middle.slice(1)), "def");
  EXPECT_EQ(text_of(middle.slice(1, 100)), "def");
  EXPECT_EQ(text_of(middle.slice(3, 1)), "f");
  EXPECT_FALSE(auto_blob_t().slice(0, 3).is_valid());
}

TEST(blob, a_moved_from_value_has_no_blob) {
  auto_blob_t source = bytes_of("abcdef").slice(2);
  auto_blob_t taken(std::move(source));
  EXPECT_EQ(text_of(taken), "cdef");
  EXPECT_FALSE(source.is_valid());  // NOLINT: checking the moved-from state
  EXPECT_EQ(source.size(), 0u);
  char out[4];
  EXPECT_EQ(source.copy_to(out), 0u);

  auto_blob_t target = bytes_of("xy");
  target = std::move(taken);
  EXPECT_EQ(text_of(target), "cdef");
  EXPECT_EQ(taken.size(), 0u);  // NOLINT: checking the moved-from state
}

TEST(blob, truncate_only_shortens) {
  auto_blob_t blob = bytes_of("abcdef");
  blob.truncate(10);
  EXPECT_EQ(blob.size(), 6u);
  blob.truncate(2);
  EXPECT_EQ(text_of(blob), "ab");
}

TEST(blob, copies_share_the_bytes_and_clones_do_not) {
  auto_blob_t original = bytes_of("hello");
  auto_blob_t copy = original;
  auto_blob_t clone = original.clone();
  copy.data()[0] = 'j';
  EXPECT_EQ(text_of(original), "jello");
  EXPECT_EQ(text_of(clone), "hello");
  original.slice(4).assign_bytes("y");
  EXPECT_EQ(text_of(copy), "jelly");

  const auto_blob_t none_clone = auto_blob_t().clone();
  EXPECT_TRUE(none_clone.is_valid());
  EXPECT_EQ(none_clone.size(), 0u);
}

TEST(blob, concatenations_skip_parts_without_blobs) {
  const auto_blob_t a = bytes_of("ab");
  const auto_blob_t none;
  const auto_blob_t c = bytes_of("xcdx").slice(1, 2);
  EXPECT_EQ(text_of(auto_blob_t::concat(a, c)), "abcd");
  EXPECT_EQ(text_of(auto_blob_t::concat3(none, a, none)), "ab");
  EXPECT_EQ(text_of(auto_blob_t::concat4(c, none, a, c)), "cdabcd");
  const auto_blob_t nothing = auto_blob_t::concat(none, none);
  EXPECT_TRUE(nothing.is_valid());
  EXPECT_EQ(nothing.size(), 0u);

  data::array_t<auto_blob_t> parts;
  parts.append(a);
  parts.append(none);
  parts.append(c);
  parts.append(bytes_of("!"));
  const auto_blob_t all = auto_blob_t::concat_all(parts);
  EXPECT_EQ(text_of(all), "abcd!");
  all.data()[0] = 'X';
  EXPECT_EQ(text_of(a), "ab");  // a new blob
  EXPECT_TRUE(auto_blob_t::concat_all(data::array_t<auto_blob_t>()).is_valid());
}

TEST(blob, copies_in_and_out_are_clamped_to_the_window) {
  auto_blob_t blob = bytes_of("......").slice(1, 4);
  blob.copy_from("abcdefgh", 8);
  EXPECT_EQ(text_of(blob), "abcd");
  blob.copy_from("XY", 2);
  EXPECT_EQ(text_of(blob), "XYcd");

  char out[8] = "-------";
  EXPECT_EQ(blob.copy_to(out, 2), 2u);
  EXPECT_EQ(std::string(out), "XY-----");
  EXPECT_EQ(blob.copy_to(out, 100), 4u);
  EXPECT_EQ(std::string(out), "XYcd---");
  EXPECT_EQ(blob.copy_to(out), 4u);
  EXPECT_EQ(auto_blob_t().copy_to(out), 0u);
}

TEST(blob, wipe_zeroes_the_whole_blob) {
  const auto_blob_t whole = bytes_of("secret");
  auto_blob_t window = whole.slice(2, 2);
  window.wipe();
  EXPECT_EQ(text_of(whole), std::string(6, '\0'));
  auto_blob_t none;
  none.wipe();  // nothing to do
  window.protect();
  window.unprotect();
}

TEST(blob, hex_text) {
  struct case_t {
    auto_blob_t blob;
    const char* hex;
  };
  const case_t cases[] = {
      {bytes_of(std::string("\x00\xab", 2)), "00ab"},
      {bytes_of("\x01\x23\x45\x67\x89\xAB\xCD\xEF"), "0123456789abcdef"},
      {auto_blob_t(0u), ""},
      {auto_blob_t(), "(null)"},
      {bytes_of("zabz").slice(1, 2), "6162"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.blob.to_hex().c_str(), c.hex);
}

TEST(blob, from_hex_reads_pairs_as_scanf_does) {
  struct case_t {
    const char* text;
    bool valid;
    std::string bytes;
  };
  const case_t cases[] = {
      {"00ab", true, std::string("\x00\xab", 2)},
      {"00AB", true, std::string("\x00\xab", 2)},
      {"7f", true, "\x7f"},
      {" f", true, "\x0f"},  // leading white space is skipped
      // Each pair is read from its own position on, white space first.
      {"  ab", true, "\xab\xab"},
      {" \tf0", true, "\xf0\xf0"},
      {"0a1 ", true, "\x0a\x01"},
      {"    ", false, ""},
      {"abc", false, ""},  // odd length
      {"", false, ""},
      {"(null)", false, ""},
      {"zz", false, ""},
      {"00zz", false, ""},
  };
  for (const auto& c : cases) {
    const auto_blob_t blob = auto_blob_t::from_hex(c.text);
    EXPECT_EQ(blob.is_valid(), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(text_of(blob), c.bytes) << c.text;
    }
  }
}

TEST(blob, from_hex_of_a_long_text_takes_linear_time) {
  // 2 MiB of bytes: reading the rest of the text again for every pair would
  // take minutes here.
  auto_blob_t blob(2u << 20);
  for (uint32_t i = 0; i < blob.size(); ++i) blob.data()[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const string_t hex = blob.to_hex();
  const auto start = std::chrono::steady_clock::now();
  const auto_blob_t back = auto_blob_t::from_hex(hex);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(back, blob);
  EXPECT_LT(took, std::chrono::seconds(10));
  // Nor a long run of white space, which every pair inside it skips.
  const std::string spaced = std::string(1u << 20, ' ') + "7f";
  const auto_blob_t sevens = auto_blob_t::from_hex(string_t(spaced.c_str()));
  EXPECT_EQ(sevens, auto_blob_t(std::string(spaced.size() / 2, '\x7f').data(),
                                static_cast<uint32_t>(spaced.size() / 2)));
}

TEST(blob, base32_text) {
  struct case_t {
    std::string bytes;
    const char* text;
  };
  const case_t cases[] = {
      {"\xff", "74"},      {"f", "MY"},           {"fo", "MZXQ"},           {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(bytes_of(c.bytes).to_base32()), c.text);
    EXPECT_EQ(text_of(auto_blob_t::from_base32(bytes_of(c.text))), c.bytes) << c.text;
  }
  const auto_blob_t empty = auto_blob_t(0u).to_base32();
  EXPECT_TRUE(empty.is_valid());
  EXPECT_EQ(empty.size(), 0u);
}

TEST(blob, from_base32_rejects_anything_outside_the_alphabet) {
  for (const char* text : {"mzxw6ytb", "MZXW6YTB=", "MZ XW", "MZXW1", "MZXW8", ""}) {
    const auto_blob_t blob = auto_blob_t::from_base32(bytes_of(text));
    EXPECT_TRUE(blob.is_valid()) << text;
    EXPECT_EQ(blob.size(), 0u) << text;
  }
  // Surplus low bits of a final partial group are ignored.
  EXPECT_EQ(text_of(auto_blob_t::from_base32(bytes_of("MZ"))), "f");
}

TEST(blob, hex_and_base32_round_trip_every_length) {
  for (uint32_t n = 0; n < 24; ++n) {
    auto_blob_t blob(n);
    for (uint32_t i = 0; i < n; ++i) blob.data()[i] = static_cast<uint8_t>(i * 53 + 7);
    const auto_blob_t base32 = blob.to_base32();
    EXPECT_EQ(base32.size(), (8 * n + 4) / 5);
    EXPECT_EQ(auto_blob_t::from_base32(base32), blob) << n;
    if (n) {
      EXPECT_EQ(auto_blob_t::from_hex(blob.to_hex()), blob) << n;
    }
  }
}

TEST(blob, chunker_visits_whole_chunks_or_also_the_tail) {
  const auto_blob_t forty(40u);
  struct case_t {
    uint32_t size;
    uint32_t chunk;
    bool whole_only;
    std::vector<uint32_t> chunks;
  };
  const case_t cases[] = {
      {40, 16, true, {16, 16}}, {40, 16, false, {16, 16, 8}},
      {32, 16, true, {16, 16}}, {32, 16, false, {16, 16}},
      {8, 16, true, {}},        {8, 16, false, {8}},
      {0, 16, false, {}},       {40, 0, false, {}},
      {40, 0, true, {}},
  };
  for (const auto& c : cases) {
    const auto_blob_t source = forty.slice(0, c.size);
    blob_chunker_t chunker(source, c.chunk, c.whole_only);
    std::vector<uint32_t> seen;
    for (int guard = 0; chunker.has_next() && guard < 10; ++guard) {
      const auto_blob_t chunk = chunker.current();
      EXPECT_EQ(chunk.data(), source.data() + chunker.position());
      seen.push_back(chunk.size());
      chunker.next();
    }
    EXPECT_EQ(seen, c.chunks) << c.size << "/" << c.chunk << " whole " << c.whole_only;
  }
}

TEST(blob, chunker_next_refuses_to_pass_the_end) {
  const auto_blob_t source(40u);
  blob_chunker_t whole(source, 16, true);
  EXPECT_TRUE(whole.next());
  EXPECT_TRUE(whole.next());
  EXPECT_FALSE(whole.next());
  EXPECT_EQ(whole.position(), 32u);

  blob_chunker_t all(source, 16, false);
  EXPECT_TRUE(all.next());
  EXPECT_TRUE(all.next());
  EXPECT_TRUE(all.next());
  EXPECT_FALSE(all.next());
  EXPECT_FALSE(all.has_next());
}

TEST(blob, string_conversions) {
  const string_t abc("abc");
  const auto_blob_t narrow = abc.to_blob(string_t::utf8);
  EXPECT_EQ(text_of(narrow), std::string("abc\0", 4));
  EXPECT_EQ(abc.to_blob(string_t::native), narrow);

  const auto_blob_t wide = string_t("ab").to_wide_blob();
  ASSERT_EQ(wide.size(), 3 * sizeof(wchar_t));
  wchar_t chars[3];
  wide.copy_to(chars);
  EXPECT_EQ(chars[0], L'a');
  EXPECT_EQ(chars[1], L'b');
  EXPECT_EQ(chars[2], L'\0');
  EXPECT_EQ(string_t(wide, string_t::wide), string_t("ab"));
  // A window that starts off the wide-character alignment.
  const auto_blob_t shifted = auto_blob_t::concat(bytes_of("x"), wide).slice(1);
  EXPECT_EQ(string_t(shifted, string_t::wide), string_t("ab"));

  EXPECT_EQ(string_t(bytes_of("\xEF\xBB\xBFhi"), string_t::utf8), string_t("hi"));
  EXPECT_EQ(string_t(narrow, string_t::native), abc);  // the NUL is not counted
  EXPECT_TRUE(string_t(auto_blob_t(), string_t::utf8).empty());
}

}  // namespace
}  // namespace base
