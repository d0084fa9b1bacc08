/*
 * Checks how URL text is split into numbered components and rebuilt, together with the path, query
 * and percent-encoding code beneath it. Most tests run a table of texts through one call and pass
 * the text to the assertion, so a failure names its row. Bad input shows up in two ways: parsing a
 * whole URL sets is_invalid(), while setting a single component, or using the path and query
 * classes directly, throws. The wording of several exceptions is compared exactly, so changing a
 * message breaks tests here.
 */
#include "base/strings/url.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"
#include "base/strings/url_encoding.h"

namespace {

using base::string_t;

// A URL that never parsed gives "", but a valid one without a scheme makes this throw.
string_t text_of(const base::url_t& url) { return url.to_string("/"); }

struct component_t {
  uint32_t number;
  const char* text;  // null: absent
};

// Checks only the components listed; an unexpected extra one goes unnoticed. `context` tells calls
// apart, since they share these assertion lines.
void expect_components(const base::url_t& url, std::initializer_list<component_t> expected,
                       const char* context) {
  for (const component_t& c : expected) {
    if (c.text) {
      // Presence comes first because component() throws for an absent key. A failed ASSERT leaves
      // this helper only, and the calling test goes on.
      ASSERT_TRUE(url.has_component(c.number)) << context << " #" << c.number;
      EXPECT_STREQ(url.component(c.number).c_str(), c.text) << context << " #" << c.number;
    } else {
      EXPECT_FALSE(url.has_component(c.number)) << context << " #" << c.number;
    }
  }
}

// Every delimiter occurs once in its role, so a component that swallows its neighbour is caught.
// The doubled slash in the path is the one place where the rebuilt text differs from the input.
TEST(url, parses_every_component_and_rebuilds_the_text) {
  base::url_t url("file://u:p@h:8080/a//b?x=1&y=2#top");
  ASSERT_FALSE(url.is_invalid());
  expect_components(url,
                    {{base::url_scheme, "file"},
                     {base::url_user, "u"},
                     {base::url_password, "p"},
                     {base::url_host, "h"},
                     {base::url_port, "8080"},
                     {base::url_path, "/a/b"},
                     {base::url_query, "x=1&y=2"},
                     {base::url_fragment, "top"}},
                    "full");
  EXPECT_STREQ(text_of(url).c_str(), "file://u:p@h:8080/a/b?x=1&y=2#top");
}

TEST(url, texts_and_their_rebuilt_forms) {
  // Rebuilding gives a normal form, not the input: "k=a b&k=c" becomes "k=a%20b" because the first
  // value wins and is encoded, and an empty query or fragment loses its delimiter too. A port
  // keeps its spelling, so "#50" is not rewritten in decimal, nor is its '#' taken for the start
  // of a fragment.
  struct case_t {
    const char* text;
    const char* rebuilt;
  } cases[] = {
      {"file://h", "file://h"},
      {"file://h/", "file://h/"},
      {"file:///tmp/a b", "file:///tmp/a b"},  // paths are not encoded
      {"https://example.com/x?k=a b&k=c", "https://example.com/x?k=a%20b"},
      {"http://u@h/p", "http://u@h/p"},
      {"https://h/p?flag", "https://h/p?flag=flag"},  // a key alone is also its value
      {"https://h/p?", "https://h/p"},
      {"https://h/p#", "https://h/p"},
      {"file://h:65535/", "file://h:65535/"},
      {"file://h:#50/", "file://h:#50/"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"//h/a", nullptr},  // valid, but without a scheme there is no text form
  };
  for (const auto& c : cases) {
    base::url_t url(c.text);
    // The row without a text form only shows that construction does not throw; its details are
    // checked after the loop.
    if (!c.rebuilt) continue;
    ASSERT_FALSE(url.is_invalid()) << c.text;
    EXPECT_STREQ(text_of(url).c_str(), c.rebuilt) << c.text;
  }
  base::url_t scheme_less("//h/a");
  EXPECT_FALSE(scheme_less.is_invalid());
  EXPECT_STREQ(scheme_less.component(base::url_host).c_str(), "h");
  EXPECT_THROW(text_of(scheme_less), base::key_not_found_exception_t);
}

TEST(url, component_details) {
  // With nothing between "//" and the next slash the host is absent, not present and empty.
  base::url_t no_host("file:///tmp/a b");
  expect_components(no_host, {{base::url_host, nullptr}, {base::url_path, "/tmp/a b"}}, "no host");
  base::url_t no_path("file://h");
  expect_components(no_path, {{base::url_host, "h"}, {base::url_path, nullptr}}, "no path");
  // The stored component is already encoded and rid of repeated keys, so component() does not
  // return the query as it was typed.
  base::url_t query("file://h/a?k=a b&k=c");
  expect_components(query, {{base::url_query, "k=a%20b"}}, "query");
  // Without "//" the '@' still separates user from host.
  base::url_t mail("mailto:someone@example.com");
  expect_components(mail, {{base::url_user, "someone"}, {base::url_host, "example.com"}}, "mail");
  // '@' and ':' after the authority belong to the path, '?' after '#' to the fragment.
  base::url_t late("https://h/a@b:c?q=1#f?g");
  ASSERT_FALSE(late.is_invalid());
  expect_components(late,
                    {{base::url_user, nullptr},
                     {base::url_host, "h"},
                     {base::url_port, nullptr},
                     {base::url_path, "/a@b:c"},
                     {base::url_query, "q=1"},
                     {base::url_fragment, "f?g"}},
                    "late");
}

TEST(url, invalid_texts_leave_the_url_invalid) {
  // Rows each break a rule of their own. The port limit is pinned from both sides, as 65535 is
  // accepted in the table of rebuilt forms. The empty key matters for another reason: url_query_t
  // throws on it, yet the URL constructor must report it through is_invalid() alone.
  const char* invalid[] = {
      "ftp://h/x",        // unknown scheme
      "FILE://h/x",       // schemes are case-sensitive
      "file://h:65536/",  // port out of range
      "file://h:80a/",
      "https://h:/p",          // empty port
      "file://h:4294967376/",  // would wrap to 80 in 32 bits
      "file://h:#10000/",      // 65536 in hexadecimal
      "file://h/a*b",          // refused path character
      "file://h/a?k=\"v\"",    // refused query character
      "file://h/a?=v",         // empty key
      "file:/x",               // no "//" after a scheme that needs it
      "file:",
      "plain words",
  };
  for (const char* text : invalid) {
    base::url_t url(text);
    EXPECT_TRUE(url.is_invalid()) << text;
    // Invalid wins over the missing scheme: the result is "", not the exception a valid
    // scheme-less URL gives.
    EXPECT_STREQ(text_of(url).c_str(), "") << text;
  }
  base::url_t empty("");
  EXPECT_TRUE(empty.is_invalid());
  EXPECT_FALSE(empty.has_component(base::url_scheme));
  EXPECT_STREQ(text_of(empty).c_str(), "");
}

// After a failed parse component() still answers from the earlier text, so callers must ask
// is_invalid() before relying on it.
TEST(url, a_failed_parse_keeps_the_previous_components) {
  base::url_t url("https://good/x");
  url.set_text("ftp://bad/y");
  EXPECT_TRUE(url.is_invalid());
  EXPECT_STREQ(url.component(base::url_host).c_str(), "good");
  // Empty text does not clear the invalid state left by the failed parse either.
  url.set_text("");  // changes nothing
  EXPECT_TRUE(url.is_invalid());
  // A successful parse replaces the old components, where set_component() would refuse the host as
  // a duplicate.
  url.set_text("http://other/z");
  EXPECT_FALSE(url.is_invalid());
  EXPECT_STREQ(text_of(url).c_str(), "http://other/z");
}

TEST(url, backslash_separator_reads_windows_style_paths) {
  // The second argument makes backslashes separate path parts. The path is stored with '/', and
  // the separator given to to_string() decides the output, including the two characters after
  // "file:".
  base::url_t url("file://h\\dir\\file.txt", true);
  ASSERT_FALSE(url.is_invalid());
  EXPECT_STREQ(url.component(base::url_path).c_str(), "/dir/file.txt");
  EXPECT_STREQ(text_of(url).c_str(), "file://h/dir/file.txt");
  EXPECT_STREQ(url.to_string("\\").c_str(), "file:\\\\h\\dir\\file.txt");
}

TEST(url, set_component_checks_normalises_and_refuses_duplicates) {
  base::url_t url;
  EXPECT_TRUE(url.is_invalid());
  // A scheme alone is enough to make a default-constructed URL valid.
  url.set_component(base::url_scheme, "https");
  EXPECT_FALSE(url.is_invalid());
  url.set_component(base::url_host, "example.com");
  // Path and query go through the same normalising as parsed text: a leading slash is added,
  // doubled and trailing ones go, and the bare key "y" becomes "y=y".
  url.set_component(base::url_path, "a//b/");
  url.set_component(base::url_query, "z=1 2&y");
  EXPECT_STREQ(url.component(base::url_path).c_str(), "/a/b");
  EXPECT_STREQ(url.component(base::url_query).c_str(), "z=1%202&y=y");
  EXPECT_STREQ(text_of(url).c_str(), "https://example.com/a/b?z=1%202&y=y");

  try {
    url.set_component(base::url_host, "other");
    ADD_FAILURE();
  } catch (const base::duplicate_key_exception_t& e) {
    EXPECT_STREQ(e.what(), "Duplicate key '3' error");
  }
  // The refused call left the first host in place.
  EXPECT_STREQ(url.component(base::url_host).c_str(), "example.com");

  // The messages quote the value as passed in, before any normalising, and the component by its
  // number.
  struct bad_t {
    uint32_t number;
    const char* text;
    const char* message;
  } bad[] = {
      {base::url_scheme, "ftp", "Incorrect value 'ftp' for the key '0'"},
      {base::url_port, "70000", "Incorrect value '70000' for the key '4'"},
      {base::url_port, "", "Incorrect value '' for the key '4'"},
      {base::url_path, "a|b", "Incorrect value 'a|b' for the key '5'"},
      {base::url_query, "k=v*", "Incorrect value 'k=v*' for the key '6'"},
  };
  for (const auto& b : bad) {
    // A fresh URL for each row, so that the value is refused for itself and not because the
    // component is already set.
    base::url_t target;
    try {
      target.set_component(b.number, b.text);
      ADD_FAILURE() << b.text;
    } catch (const base::invalid_state_exception_t& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
    EXPECT_TRUE(target.is_invalid());
  }
  // A number outside the known components is stored unchecked and unchanged, spaces included.
  base::url_t any;
  any.set_component(42, "anything at all");
  EXPECT_STREQ(any.component(42).c_str(), "anything at all");
}

TEST(url, missing_components_and_set_query) {
  base::url_t url("https://h/p");
  try {
    url.component(base::url_fragment);
    ADD_FAILURE();
  } catch (const base::key_not_found_exception_t& e) {
    EXPECT_STREQ(e.what(), "Key '7' is not found");
  }
  base::url_query_t query;
  // add() encodes the value, and set_query() must not encode it a second time.
  query.add("utm_source", "app x");
  url.set_query(query);
  EXPECT_STREQ(text_of(url).c_str(), "https://h/p?utm_source=app%20x");
  // Even an identical query is refused once one is present. The message names 'Query', where
  // set_component() would give a number.
  try {
    url.set_query(query);
    ADD_FAILURE();
  } catch (const base::duplicate_key_exception_t& e) {
    EXPECT_STREQ(e.what(), "Duplicate key 'Query' error");
  }
  base::url_t no_scheme;
  no_scheme.set_component(base::url_host, "h");
  try {
    text_of(no_scheme);
    ADD_FAILURE();
  } catch (const base::key_not_found_exception_t& e) {
    EXPECT_STREQ(e.what(), "Key '0' is not found");
  }
}

// Covers the copy constructor and assignment. `c` starts out invalid, so the last check shows that
// the validity state is copied along with the components.
TEST(url, copies_are_independent) {
  base::url_t a("https://h/p");
  base::url_t b(a);
  b.set_component(base::url_fragment, "f");
  EXPECT_FALSE(a.has_component(base::url_fragment));
  base::url_t c;
  c = b;
  EXPECT_STREQ(text_of(c).c_str(), "https://h/p#f");
  EXPECT_FALSE(c.is_invalid());
}

TEST(url_path, splits_and_joins) {
  struct case_t {
    const char* text;
    // Text without any parts, such as "" or "///", still joins to a single separator.
    const char* joined;
  } cases[] = {
      {"a//b/", "/a/b"}, {"/a/b", "/a/b"}, {"a/b", "/a/b"}, {"", "/"}, {"///", "/"}, {"x", "/x"},
  };
  for (const auto& c : cases) {
    base::url_path_t path("/", c.text);
    EXPECT_STREQ(path.to_string().c_str(), c.joined) << c.text;
  }
  base::url_path_t path("/", "a/b");
  // The parts were split on construction, so a new separator changes only how they are joined; it
  // also leads the text.
  path.set_separator("::");
  EXPECT_STREQ(path.to_string().c_str(), "::a::b");
  // A space is not in this list: "/tmp/a b" is a valid path above.
  const char* refused[] = {"a*b", "a\"b", "a#b",  "a?b",  "a<b",
                           "a>b", "a|b",  "a\\b", "a\tb", "a\nb"};
  for (const char* text : refused) {
    EXPECT_THROW(base::url_path_t("/", text), base::exception_t) << text;
  }
  try {
    base::url_path_t("/", "ok/b*d/x");
    ADD_FAILURE();
  } catch (const base::exception_t& e) {
    // Only the offending part is quoted, not the whole path.
    EXPECT_STREQ(e.what(), "Incorrect path for parsing. 'b*d' is invalid part of path");
  }
}

TEST(url_query, parses_adds_and_refuses) {
  // One text covers four rules: the empty piece between "&&" is dropped, "x y" is encoded, the
  // second "a" loses to the first, and "c" becomes its own value.
  base::url_query_t parsed("a=1&&b=x y&a=2&c");
  EXPECT_STREQ(parsed.to_string().c_str(), "a=1&b=x%20y&c=c");
  EXPECT_STREQ(base::url_query_t().to_string().c_str(), "");
  // The split is at the first '=', so the value is "=v" and its '=' is encoded.
  EXPECT_STREQ(base::url_query_t("k==v").to_string().c_str(), "k=%3Dv");

  base::url_query_t query;
  query.add("q", "a/b");
  query.add("r", "");
  EXPECT_STREQ(query.to_string().c_str(), "q=a%2Fb&r=");
  // Parsing skips a repeated key silently, but add() throws.
  EXPECT_THROW(query.add("q", "again"), base::duplicate_key_exception_t);
  try {
    query.add("", "v");
    ADD_FAILURE();
  } catch (const base::invalid_state_exception_t& e) {
    EXPECT_STREQ(e.what(), "Invalid key '' or value 'v'");
  }
  try {
    // Keys are checked but not encoded: '/' is refused here, while in the value "a/b" it became
    // "%2F".
    base::url_query_t("k/=v");
    ADD_FAILURE();
  } catch (const base::invalid_state_exception_t& e) {
    EXPECT_STREQ(e.what(), "Incorrect query for parsing. Key 'k/' or value 'v' is invalid");
  }
  base::url_query_t merged;
  merged.add("x", "1");
  // Despite its name assign() appends: "x" stays in front. The value "a%2Fb" passes through add()
  // again without turning into "a%252Fb".
  merged.assign(query);
  EXPECT_STREQ(merged.to_string().c_str(), "x=1&q=a%2Fb&r=");
  merged.clear();
  EXPECT_STREQ(merged.to_string().c_str(), "");
}

TEST(percent_encoding, encodes_what_needs_it_and_keeps_existing_escapes) {
  // `needs` may be true where encoding changes nothing, as for "a%2Fb"; rows with false come back
  // as they were.
  struct case_t {
    const char* text;
    bool needs;
    const char* encoded;
  } cases[] = {
      {"", false, ""},
      {"plain", false, "plain"},
      {"a b", true, "a%20b"},
      {"50%", true, "50%25"},
      {"a%2Fb", true, "a%2Fb"},    // an escape of a character that needs one stays
      {"a%41b", true, "a%2541b"},  // an escape of one that does not is itself escaped
      {"x%25", false, "x%25"},
      {"%2F", false, "%2F"},
      {"%zz", true, "%25zz"},
      {"%%41", true, "%25%2541"},
      {"k=v&w", true, "k%3Dv%26w"},
      {"`<>#+{}|\\^~[];/?:@$", true, "%60%3C%3E%23%2B%7B%7D%7C%5C%5E%7E%5B%5D%3B%2F%3F%3A%40%24"},
      {"caf\xC3\xA9 ok", true, "caf\xC3\xA9%20ok"},  // UTF-8 bytes are copied
      {"tab\there", false, "tab\there"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::needs_percent_encoding(c.text), c.needs) << c.text;
    // In "a%41b" the escape stands for 'A', which needs none, so its '%' becomes "%25". On the
    // second pass "%25" is an escape of '%', which does need one, and stays.
    string_t encoded = base::percent_encode(c.text);
    EXPECT_STREQ(encoded.c_str(), c.encoded) << c.text;
    // Encoding twice changes nothing.
    EXPECT_STREQ(base::percent_encode(encoded).c_str(), c.encoded) << c.text;
  }
}

}  // namespace
