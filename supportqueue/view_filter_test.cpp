/*
 * Tests the request filter in three parts: reading the settings text, keeping the two queue lists,
 * and matching single requests. Parsing and matching are driven by tables whose row text or name
 * is printed on failure. The matching tests use a fixed clock value and a small request builder,
 * so a row differs from the others only in what it states.
 */
#include "supportqueue/view_filter.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using ids_t = std::vector<std::uint64_t>;
using f = session_queue_filter_t;

TEST(session_queue_filter, parse_table) {
  struct row_t {
    const char* text;
    std::uint32_t flags;
    std::uint32_t mode;
    ids_t selected;
  };
  // The flags add up, so "aoces" is 1 + 4 + 8 + 16 + 32 = 61. "12", "012" and "0012" are one
  // queue, kept once. In the long pair the maximum 64-bit value is dropped and the one just below
  // it stays. In the last row the blanks around 8 and 9 make both invalid.
  const row_t rows[] = {
      {"", 0, 2, {}},
      {"aoces", 61, 2, {}},
      {"S", 0, 3, {}},
      {"C,S", 0, 1, {}},
      {"S,A,C", 0, 2, {}},
      {"aoc,A,123456,0", 13, 2, {123456, 0}},
      {"12,012,0012", 0, 2, {12}},
      {"00", 0, 2, {0}},
      {"12a", 1, 2, {}},
      {"123456789012345678901", 0, 2, {}},
      {"18446744073709551615,18446744073709551614", 0, 2, {18446744073709551614ull}},
      {",,7,, 8,9 ", 0, 2, {7}},
  };
  for (const row_t& row : rows) {
    const f filter = f::parse(row.text);
    EXPECT_EQ(filter.flags, row.flags) << row.text;
    EXPECT_EQ(filter.mode, row.mode) << row.text;
    EXPECT_EQ(filter.selected, row.selected) << row.text;
    EXPECT_TRUE(filter.available.empty()) << row.text;
    EXPECT_EQ(filter.side, 1u);
  }
}

TEST(session_queue_filter, queues) {
  f filter = f::parse("5,6");
  // Queue 6 is already selected but not yet available, so the available list grows by 6 and 7 and
  // the selected one only by 7.
  EXPECT_TRUE(filter.add_queues({6, 7}));
  EXPECT_FALSE(filter.add_queues({7, 6}));
  EXPECT_EQ(filter.available, (ids_t{6, 7}));
  EXPECT_EQ(filter.selected, (ids_t{5, 6, 7}));
  // Puts a repeat into the public list directly, past add_queues, to show that common_queues still
  // returns 6 once.
  filter.available.push_back(6);
  EXPECT_EQ(filter.common_queues(), (ids_t{6, 7}));
}

constexpr std::uint64_t now = 1'000'000;

session_request_t request(std::int32_t status, std::uint64_t queue, std::uint64_t start = 0,
                          std::uint64_t expire = 0) {
  session_request_t r;
  r.requestId = "r";
  r.status = status;
  r.queueId = queue;
  // The same client id is passed as the own one in the table below, so every row's request is
  // assigned to the caller. Only the row with the assigned flag may match because of it.
  r.sourceCid = 77;
  r.startDate = start;
  r.expireDate = expire;
  return r;
}

TEST(session_queue_filter, matches_table) {
  // One millisecond before the clock value is enough to count as expired.
  const std::uint64_t past = now - 1;
  const std::uint64_t later = now + 1000;
  struct row_t {
    const char* name;
    std::uint32_t flags;
    std::uint32_t mode;
    session_request_t request;
    bool match;
  };
  const row_t rows[] = {
      {"open in a shown queue", f::open, 2, request(0, 5), true},
      {"open without the open flag", 0, 2, request(0, 5), false},
      {"closed without c", f::open, 2, request(1, 5), false},
      {"unset status counts as closed", f::closed, 2, request(255, 5), true},
      {"closed with c", f::closed, 2, request(2, 5), true},
      {"other status without o", f::closed, 2, request(7, 5), false},
      {"other status with o", f::open, 2, request(7, 5), true},
      {"expired without e", f::open, 2, request(0, 5, 0, past), false},
      {"expired with e, no o", f::expired, 2, request(0, 5, 0, past), true},
      {"scheduled without s", f::open, 2, request(0, 5, later), false},
      {"scheduled with s, no o", f::scheduled, 2, request(0, 5, later), true},
      {"scheduled, expired", f::expired, 2, request(0, 5, later, past), true},
      {"mode 3 takes a scheduled one", 0, 3, request(0, 5, later), true},
      {"mode 3 refuses a closed one even with c", f::closed, 3, request(1, 5, later), false},
      {"mode 3 refuses an unscheduled one", 61, 3, request(0, 5), false},
      {"mode 3 refuses an expired one", 61, 3, request(0, 5, later, past), false},
      {"queue not shown", f::open, 2, request(0, 9), false},
      {"queue selected, not available", f::open, 2, request(0, 6), false},
      {"assigned to the own machine", f::open | f::assigned, 2, request(0, 9), true},
  };
  // Queue 5 is in both lists, 6 is only selected, and 9 is in neither.
  f base = f::make(0, 2);
  base.add_queues({5});
  base.selected.push_back(6);
  for (const row_t& row : rows) {
    // Works on a copy, so the flags and mode of one row do not reach the next.
    f filter = base;
    filter.flags = row.flags;
    filter.mode = row.mode;
    EXPECT_EQ(filter.matches(row.request, 77, "", now), row.match) << row.name;
  }
}

TEST(session_queue_filter, queue_zero_and_own_user) {
  f filter = f::make(f::open | f::assigned, 2);
  // With neither a queue nor an assignee the request belongs to queue 0, which is not shown until
  // it is added below.
  session_request_t loose = request(0, 0);
  loose.sourceCid = 0;
  EXPECT_FALSE(filter.matches(loose, 77, "", now));
  filter.add_queues({0});
  EXPECT_TRUE(filter.matches(loose, 77, "", now));
  // An assigned user takes the request out of queue 0, so from here only the matching user id lets
  // it through.
  loose.sourceUid = "someone";
  EXPECT_FALSE(filter.matches(loose, 77, "", now));
  EXPECT_TRUE(filter.matches(loose, 77, "someone", now));
  // Client id 0 never stands for the own machine.
  EXPECT_FALSE(filter.matches(loose, 0, "", now));
}

}  // namespace
}  // namespace app
