/*
 * Checks reading against a table of lists, then writes paths and reads them back to show that both
 * directions agree.
 */
#include "platform/clipboard/uri_list.h"

#include <gtest/gtest.h>

namespace {

using platform::format_uri_list;
using platform::parse_uri_list;
using list_t = std::vector<std::string>;

TEST(uri_list, reads_local_file_urls_and_skips_the_rest) {
  const struct {
    const char* text;
    list_t paths;
  } cases[] = {
      {"file:///home/a/x.txt\r\nfile:///tmp/b\r\n", {"/home/a/x.txt", "/tmp/b"}},
      {"# copied\nfile://localhost/etc/hosts\n", {"/etc/hosts"}},
      {"FILE:///upper\nfile:/short/form", {"/upper", "/short/form"}},
      {"file:///with%20blank/%C3%A9", {"/with blank/\xC3\xA9"}},
      {"https://example.invalid/x\nfile://elsewhere/x\nfile:relative\n", {}},
      {"file:///bad%2\nfile:///bad%zz\nfile:///nul%00x\nfile:///good", {"/good"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_uri_list(c.text), c.paths) << c.text;
}

TEST(uri_list, written_lists_read_back) {
  // The CR LF inside the second name must come out as "%0D%0A"; written raw it would end the line
  // early.
  const list_t paths = {"/home/a/x y.txt", "/tmp/100%/\xC3\xA9#\r\n", "/plain-name_1.~"};
  const std::string text = format_uri_list(paths);
  // The first line takes 24 bytes and CR LF two; the 27th byte starts the next URL.
  EXPECT_EQ(text.substr(0, 27), "file:///home/a/x%20y.txt\r\nf");
  EXPECT_EQ(parse_uri_list(text), paths);
  EXPECT_EQ(format_uri_list({"relative", ""}), "");
}

}  // namespace
