#include "account/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "account/account_test_util.h"
#include "account/server_time.h"
#include "rpc/core/except.h"
#include "rpc/streams/stream_test_util.h"

namespace account {
namespace {

using quiver::test::blob_of;
using quiver::test::bytes_t;
using test::full_record;
using test::token_of;

using quiver::test::net_written;

// An independent writer of the network byte order forms.
struct builder_t {
  bytes_t b;
  builder_t& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  builder_t& u32(std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    return *this;
  }
  builder_t& u64(std::uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    return *this;
  }
  builder_t& text(const char* t) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(t));
    u32(n + 1);
    b.insert(b.end(), t, t + n + 1);
    return *this;
  }
  builder_t& blob(const char* t) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(t));
    u32(n);
    b.insert(b.end(), t, t + n);
    return *this;
  }
  // Count, then the size of what `fields` adds (size word included).
  template <class F>
  builder_t& record(std::uint32_t count, F&& fields, std::uint32_t extra_size = 0) {
    u32(count);
    const std::size_t at = b.size();
    u32(0);
    fields(*this);
    const std::uint32_t size = static_cast<std::uint32_t>(b.size() - at) + extra_size;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    return *this;
  }
};

void full_fields(builder_t& f) {
  f.u8(1).u64(2).text("ann@example.org").text("Ann").text("Lee").blob("tok").text("org").text("");
  f.text("detail").u32(2).text("x").text("yz");
}

TEST(account_records, layouts_match_an_independent_writer) {
  EXPECT_EQ(net_written([](auto& w) { write_account_info(full_record(), w); }),
            builder_t().record(10, full_fields).b);
  login_result_t result{token_of("t"), "a", "", "s"};
  EXPECT_EQ(
      net_written([&](auto& w) { result.write(w); }),
      builder_t().record(4, [](builder_t& f) { f.blob("t").text("a").text("").text("s"); }).b);
  login_info_t info{2, "a", "b", "c"};
  EXPECT_EQ(net_written([&](auto& w) { info.write(w); }),
            builder_t().record(4, [](builder_t& f) { f.u8(2).text("a").text("b").text("c"); }).b);
  // The empty record: an empty token is length 0, an empty text count 1.
  EXPECT_EQ(net_written([](auto& w) { write_account_info(account_info_t(), w); }),
            builder_t()
                .record(10,
                        [](builder_t& f) {
                          f.u8(0).u64(0).text("").text("").text("").blob("").text("");
                          f.text("").text("").u32(0);
                        })
                .b);
}

TEST(account_records, older_and_newer_writers_are_read) {
  struct case_t {
    const char* what;
    bytes_t bytes;
    account_info_t expected;
  };
  account_info_t first_two;
  first_two.state = 1;
  first_two.flags = 2;
  account_info_t up_to_token = first_two;
  up_to_token.account_name = "ann@example.org";
  up_to_token.first_name = "Ann";
  up_to_token.surname = "Lee";
  up_to_token.token = token_of("tok");
  account_info_t only_state;
  only_state.state = 1;
  const case_t cases[] = {
      {"count 0 still yields the first field",
       builder_t().record(0, [](builder_t& f) { f.u8(1); }).b, only_state},
      {"count 2", builder_t().record(2, [](builder_t& f) { f.u8(1).u64(2); }).b, first_two},
      {"count 6",
       builder_t()
           .record(6,
                   [](builder_t& f) {
                     f.u8(1).u64(2).text("ann@example.org").text("Ann").text("Lee").blob("tok");
                   })
           .b,
       up_to_token},
      {"count 10", builder_t().record(10, full_fields).b, full_record()},
      {"count 12, two more fields skipped",
       builder_t()
           .record(12,
                   [](builder_t& f) {
                     full_fields(f);
                     f.u32(7).text("new");
                   })
           .b,
       full_record()},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    bytes_t b = c.bytes;
    b.push_back(0x42);  // the next value
    quiver::net_stream_reader_t r(blob_of(b));
    account_info_t got;
    read_account_info(got, r);
    EXPECT_EQ(got.state, c.expected.state);
    EXPECT_EQ(got.flags, c.expected.flags);
    EXPECT_EQ(got.account_name, c.expected.account_name);
    EXPECT_EQ(got.first_name, c.expected.first_name);
    EXPECT_EQ(got.surname, c.expected.surname);
    EXPECT_TRUE(got.token == c.expected.token);
    EXPECT_EQ(got.organization, c.expected.organization);
    EXPECT_EQ(got.detail_text, c.expected.detail_text);
    EXPECT_EQ(got.detail_list, c.expected.detail_list);
    EXPECT_EQ(r.read_u8(), 0x42);
  }
  // A login result of a newer writer; one of an older keeps the rest.
  {
    bytes_t b =
        builder_t()
            .record(5, [](builder_t& f) { f.blob("t").text("a").text("f").text("s").u64(9); })
            .u8(0x42)
            .b;
    quiver::net_stream_reader_t r(blob_of(b));
    login_result_t got;
    read_login_result(got, r);
    EXPECT_EQ(got.surname, base::string_t("s"));
    EXPECT_EQ(r.read_u8(), 0x42);
  }
  {
    bytes_t b = builder_t().record(1, [](builder_t& f) { f.u8(2); }).b;
    quiver::net_stream_reader_t r(blob_of(b));
    login_info_t got{0, "kept", "", ""};
    read_login_info(got, r);
    EXPECT_EQ(got.state, 2);
    EXPECT_EQ(got.account_name, base::string_t("kept"));
  }
}

TEST(account_records, truncated_or_oversized_records_fail_cleanly) {
  const bytes_t whole = builder_t().record(10, full_fields).b;
  // Cut anywhere: a boundary error, never a crash or a huge allocation.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    const bytes_t part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    quiver::net_stream_reader_t r(blob_of(part));
    account_info_t got;
    try {
      read_account_info(got, r);
      ADD_FAILURE() << "read " << cut << " bytes";
    } catch (const quiver::except_t& e) {
      EXPECT_EQ(e.code(), quiver::rc::read_boundary_error) << cut;
    }
  }
  // A newer record whose size points past the message, a text longer than
  // the message, and a list count far beyond it.
  const bytes_t bad[] = {
      builder_t().record(12, full_fields, 1000).b,
      builder_t().u32(1).u32(9).u8(1).b,  // fine: count 1 needs no skip
      builder_t().u32(10).u32(20).u8(1).u64(2).u32(0x7fffffff).b,
      builder_t()
          .record(10,
                  [](builder_t& f) {
                    f.u8(1).u64(2).text("").text("").text("").blob("").text("").text("").text("");
                    f.u32(0xffffffff);
                  })
          .b,
  };
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    quiver::net_stream_reader_t r(blob_of(bad[i]));
    account_info_t got;
    if (i == 1) {
      EXPECT_NO_THROW(read_account_info(got, r));
      continue;
    }
    try {
      read_account_info(got, r);
      ADD_FAILURE() << i;
    } catch (const quiver::except_t& e) {
      EXPECT_EQ(e.code(), quiver::rc::read_boundary_error) << i;
    }
    if (i == 3) {
      EXPECT_TRUE(got.detail_list.empty());
    }
  }
}

TEST(server_time_unit, registers_its_interface_and_notification_holders) {
  app::register_server_time_interface();
  app::register_server_time_interface();
  auto* registry = quiver::get_factory_registry();
  EXPECT_TRUE(registry->get_proxy_factory(app::i_server_time_t::interface_id));
  EXPECT_TRUE(registry->get_invoker_factory(app::server_time_m::get_current::method_id));
  EXPECT_TRUE(registry->get_invoker_factory(app::server_time_m::temp::method_id));
  EXPECT_EQ(app::server_time_unit::factory_count, 5u);
  // A text notification of a class this process lacks is kept and passed on.
  const bytes_t text_value = builder_t()
                                 .u8(0)
                                 .u8(1)
                                 .u32(3)
                                 .u64(0x1111)
                                 .u64(0x2222)
                                 .u64(0x448e7144a836a6ceull)
                                 .u64(0x9fedd9c507644c4aull)
                                 .u64(0x3267d40094acf17bull)
                                 .u64(0x0b216adcd03c21c3ull)
                                 .u64(0x448e7144a836a6ceull)
                                 .u64(0x9fedd9c507644c4aull)
                                 .u32(11)
                                 .u32(5)
                                 .text("hi")
                                 .b;
  quiver::net_stream_reader_t r(blob_of(text_value));
  quiver::unknown_ref_t got;
  r.read_interface(got);
  ASSERT_TRUE(quiver::query<app::i_app_notification_t>(got.get()));
  EXPECT_TRUE(quiver::query<spine::i_value_t>(got.get()));
  EXPECT_EQ(net_written([&](auto& w) {
              w.write_interface(got, app::i_app_text_notification_t::interface_id);
            }),
            text_value);
}

}  // namespace
}  // namespace account
