/*
 * Checks the URI parser with two tables, one of URIs that must give an exact folder and name and
 * one of URIs that must give nothing. Both pass the same host name, so a row's outcome depends on
 * its URI alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/clipboard/direct_save.h"

namespace platform {
namespace {

TEST(direct_save_uri, a_file_url_of_this_machine_gives_its_folder_and_name) {
  struct row_t {
    std::string uri, folder, name;
  } const rows[] = {
      {"file:///home/ann/Desktop/report.pdf", "/home/ann/Desktop", "report.pdf"},
      {"file://localhost/tmp/a", "/tmp", "a"},
      {"FILE://LocalHost/tmp/a", "/tmp", "a"},
      {"file://desk-7.example/tmp/a", "/tmp", "a"},
      {"file://DESK-7.example/tmp/a", "/tmp", "a"},
      {"file:///a", "/", "a"},
      {"file:///tmp/two%20words%25.txt", "/tmp", "two words%.txt"},
      {"file:///tmp/%C3%A9t%C3%A9", "/tmp", "\xC3\xA9t\xC3\xA9"},
      {"file:///tmp/...", "/tmp", "..."},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.uri);
    const auto place = parse_direct_save_uri(row.uri, "desk-7.example");
    // Ends the test on a refusal, since the next lines read through `place`.
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->folder, row.folder);
    EXPECT_EQ(place->name, row.name);
  }
}

TEST(direct_save_uri, anything_else_is_refused) {
  // One byte over the 255 a name may have.
  const std::string long_name(256, 'n');
  // The prefix adds 8 bytes to 4096, so the URI has 4104 and is over the limit.
  const std::string too_long = "file:///" + std::string(direct_save_uri_limit, 'a');
  const std::string refused[] = {
      "",
      "/tmp/a",                       // no scheme
      "http://localhost/tmp/a",       // another scheme
      "file:/tmp/a",                  // no authority
      "file://",                      // nothing after it
      "file://other-host/tmp/a",      // another machine
      "file://user@localhost/tmp/a",  // not a plain host
      "file://localhost:80/tmp/a",
      "file:///tmp/../etc/passwd",
      "file:///tmp/./a",
      "file:///tmp/..",
      "file:///tmp/%2E%2E",  // ".." once decoded
      "file:///tmp//a",      // empty component
      "file:///tmp/a/",      // names a folder
      "file:///",
      "file:///tmp/a%2Fb",  // escaped "/"
      "file:///tmp/a%00b",  // escaped NUL
      "file:///tmp/a%2",    // cut escape
      "file:///tmp/a%zz",   // not hex
      "file:///tmp/a b",    // raw space
      "file:///tmp/a\tb",
      std::string("file:///tmp/a\0b", 15),
      "file:///tmp/a?x=1",
      "file:///tmp/a#top",
      "file:///tmp/" + long_name,
      too_long,
  };
  // A host name is passed here too, so "other-host" is refused for being different and not because
  // there is nothing to compare it with.
  for (const std::string& uri : refused) {
    SCOPED_TRACE(uri);
    EXPECT_FALSE(parse_direct_save_uri(uri, "desk-7.example").has_value());
  }
  // Without a host name of its own only the local forms pass.
  EXPECT_FALSE(parse_direct_save_uri("file://x/tmp/a", "").has_value());
  // An empty host needs no comparison, so it passes even when the machine's own name is unknown.
  EXPECT_TRUE(parse_direct_save_uri("file:///tmp/a", "").has_value());
}

}  // namespace
}  // namespace platform
