/*
 * Drives the supporter's list over a real model and a test host, then checks the functions for
 * request times, row states, the accept view and the filter text. The fixture's sender records
 * outgoing commands instead of delivering them. A test builds a reply with the sequence of the
 * last command and hands it to the model, which routes it back to the list. Results are read from
 * the list or from the messages and sessions the host collected, so a command has to be sent
 * before it can be answered.
 */
#include "supportqueue/queue_list.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "supportqueue/queue_test_util.h"
#include "supportqueue/request_state.h"
#include "supportqueue/request_times.h"

namespace app {
namespace {

using reply_t = session_queue_reply_packet_t;

// Dates, destination and the other fields keep the record's defaults; a test that depends on them
// sets them itself.
session_request_t record(const char* id, std::int32_t status = 0) {
  session_request_t r;
  r.requestId = id;
  r.status = status;
  return r;
}

class session_queue_list_test : public ::testing::Test {
 protected:
  session_queue_list_test() : model(host) {
    model.attach_sender([this](const session_queue_packet_t& packet) {
      // Keeps a copy of the packet, whose sequence a later reply needs to find its handler.
      sent.push_back(packet);
      return true;
    });
  }
  // The answer of the service to the last command sent.
  void answer(std::uint32_t kind, std::uint32_t result,
              std::vector<session_request_t> records = {}) {
    // The sequence alone ties the reply to the list, so a test may answer a refresh with the kind
    // of another operation.
    reply_t reply(kind, sent.back().sequence);
    reply.result = result;
    reply.requests = std::move(records);
    model.handle_reply(reply);
  }
  std::vector<std::string> shown(session_queue_list_t& list) {
    std::vector<std::string> ids;
    // Reads the looked-up records, so an id whose record the model does not hold is missing here
    // though ids() would return it.
    for (const auto& request : list.shown()) ids.push_back(request->requestId.c_str());
    return ids;
  }

  // Declared before `model`, which is built on it and is destroyed first.
  session_queue_test_host_t host;
  session_queue_frontend_t model;
  std::vector<session_queue_packet_t> sent;
};

TEST_F(session_queue_list_test, keeps_old_ids_first_and_a_filter_toggle_starts_afresh) {
  // Has to be set before the list is built, since the constructor reads the setting once. The
  // letters "oc" select the open and closed flags.
  host.set(config::config_location_user, "tq.session_queue.view.settings", "oc");
  session_queue_list_t list(model);
  int fetched = 0;
  list.set_on_fetched([&] { ++fetched; });
  EXPECT_EQ(list.filter().flags, session_queue_filter_t::open | session_queue_filter_t::closed);
  // on_ready() refreshes, so one fetch goes out: command 15 with the limit of 30 as its first
  // value.
  list.on_ready();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.back().command, 15);
  EXPECT_EQ(sent.back().first_value, 30u);
  answer(15, sq_success, {record("bbbbbb"), record("cccccc")});
  EXPECT_EQ(shown(list), (std::vector<std::string>{"bbbbbb", "cccccc"}));
  // Not-allowed answers merge as success does; old ids keep their place.
  list.refresh();
  // "bbbbbb" comes a second time and keeps its first place, while "dddddd" goes to the end.
  answer(15, sq_not_allowed, {record("dddddd"), record("bbbbbb")});
  EXPECT_EQ(list.ids(), (std::vector<base::string_t>{"bbbbbb", "cccccc", "dddddd"}));
  // After a toggle only what the answer holds stays.
  list.set_filter_status(session_queue_filter_t::closed, false);
  // The third value carries the filter flags; with closed cleared, open is what remains.
  EXPECT_EQ(sent.back().third_value, session_queue_filter_t::open);
  answer(15, sq_success, {record("cccccc")});
  EXPECT_EQ(shown(list), (std::vector<std::string>{"cccccc"}));
  // Three answers give at least three calls. The count is a lower bound because an update from the
  // model fetches as well.
  EXPECT_GE(fetched, 3);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(session_queue_list_test, answers_show_their_operations_error_or_nothing) {
  session_queue_list_t list(model);
  struct row_t {
    std::uint32_t kind;
    std::uint32_t result;
    const char* message;  // "": none
  };
  // The expected text is the operation's error, an empty line and the result's own text. Kind 12
  // with the limit result expects the limit text alone.
  const row_t rows[] = {
      {7, sq_not_found,
       "<tq.session_queue.error.update_failed>\n\n<tq.session_queue.error.not_found>"},
      {7, sq_success, ""},
      {13, sq_busy, "<tq.session_queue.error.send_email_failed>\n\n<tq.session_queue.error.busy>"},
      {15, sq_error,
       "<tq.session_queue.error.get_requests_failed>\n\n<tq.session_queue.error.general_error>"},
      {16, sq_expired,
       "<tq.session_queue.error.update_failed>\n\n<tq.session_queue.error.expired>"},
      {12, sq_limit_exceeded, "<tq.session_queue.error.limit>"},
      {3, sq_not_ready,
       "<tq.session_queue.error.accept_failed>\n\n<tq.session_queue.error.not_ready>"},
      {4, sq_error, ""},    // only logged
      {3, sq_success, ""},  // no destination: nothing
  };
  for (const row_t& row : rows) {
    // Messages of the row before would spoil the count, and the refresh gives the answer a new
    // sequence to reply to.
    host.messages.clear();
    list.refresh();
    answer(row.kind, row.result);
    if (*row.message == '\0') {
      EXPECT_TRUE(host.messages.empty()) << row.kind << " " << row.result;
    } else {
      ASSERT_EQ(host.messages.size(), 1u) << row.kind << " " << row.result;
      EXPECT_EQ(host.messages[0],
                "<tq.session_queue.error.request_heading>|" + std::string(row.message) + "|10");
    }
  }
  EXPECT_TRUE(host.sessions.empty());
}

TEST_F(session_queue_list_test, a_connect_answer_with_a_destination_opens_the_session) {
  session_queue_list_t list(model);
  list.connect("bcdfgh");
  // Built by hand because answer() has no parameter for the single request record that a connect
  // answer carries.
  reply_t reply(3, sent.back().sequence);
  reply.result = sq_success;
  reply.request = record("bcdfgh");
  // A destination other than 0 makes on_reply() connect; the host notes it as the destination
  // followed by the request id.
  reply.request.destinationCid = 4242;
  model.handle_reply(reply);
  EXPECT_EQ(host.sessions, (std::vector<std::string>{"4242 bcdfgh"}));
}

TEST_F(session_queue_list_test, the_mail_success_text_takes_the_address_as_text) {
  session_queue_list_t list(model);
  list.send_email("bcdfgh");
  reply_t reply(13, sent.back().sequence);
  reply.result = sq_success;
  // A percent sign in the address must not be taken as a format. The expected text lacks the
  // address because the test host's translation has no "%s" to replace.
  reply.secondText = "%n@x";
  model.handle_reply(reply);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0],
            "<tq.session_queue.menu.send_email>|<tq.session_queue.send_email.success>|10");
}

TEST_F(session_queue_list_test, an_answer_after_the_list_went_finds_no_target) {
  std::uint32_t sequence = 0;
  {
    session_queue_list_t list(model);
    // The sequence outlives the list, whose destructor cancels its pending replies. The error
    // below would show a message if the list were still reached.
    sequence = list.refresh();
  }
  reply_t reply(15, sequence);
  reply.result = sq_error;
  model.handle_reply(reply);
  EXPECT_TRUE(host.messages.empty());
}

TEST(session_request_times, derive_from_the_clock) {
  constexpr std::uint64_t now = 1'700'000'000'000;
  constexpr std::uint64_t day = 86'400'000;
  session_request_t r = record("bcdfgh");
  // Unset dates count as not scheduled, and both differences read 0.
  EXPECT_FALSE(is_scheduled(r));
  EXPECT_EQ(scheduled_in(r, now), 0);
  EXPECT_EQ(expires_in(r, now), 0);
  r.startDate = now + day;
  r.expireDate = now + day;
  EXPECT_TRUE(is_scheduled(r));
  // scheduled_in() counts in milliseconds and expires_in() in seconds, so the same day reads
  // 86,400,000 and 86,400.
  EXPECT_EQ(scheduled_in(r, now), 86'400'000);
  EXPECT_EQ(expires_in(r, now), 86'400);
  EXPECT_FALSE(is_expired(r, now));
  EXPECT_TRUE(is_expired(r, now + day + 1));
  // The status counts as well as the dates: once ready, the same record is neither scheduled nor
  // expired.
  r.status = request_ready;
  EXPECT_FALSE(is_scheduled(r));
  EXPECT_FALSE(is_expired(r, now + day + 1));
  // Found by fuzzing: times beyond the signed range overflowed, and a start
  // far ahead read as long past.
  r.startDate = 0xFFFFFFFFFFFFFFF0u;
  r.expireDate = 0x8000000000000001u;
  // The start lies further ahead than a signed 64-bit value can hold, so the result stops at the
  // maximum. The expiry difference is 2^63 - 4, which still fits and gives the same quotient as
  // the maximum when divided by 1000.
  EXPECT_EQ(scheduled_in(r, 5), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(expires_in(r, 5), std::numeric_limits<std::int64_t>::max() / 1000);
  r.startDate = 1;
  // The lower end stops at minus the maximum, not at the smallest signed value.
  EXPECT_EQ(scheduled_in(r, 0xFFFFFFFFFFFFFFFFu), -std::numeric_limits<std::int64_t>::max());
  EXPECT_STREQ(result_name(10), "invalid_email");
  EXPECT_STREQ(result_name(12), "(unknown)");
}

TEST(session_request_state, queue_rows_pick_image_and_text) {
  constexpr std::uint64_t now = 1'700'000'000'000;
  struct row_t {
    std::int32_t status;
    std::int64_t start;   // relative to now, 0: unset
    std::int64_t expire;  // relative to now, 0: unset
    const char* image;
    const char* key;
  };
  // The image is chosen without the clock, the text with it. Status 2 shows the closed image yet
  // takes its text from the expiry as status 0 does: unset gives "request_expires_in", two days
  // ahead gives "request_open".
  const row_t rows[] = {
      {0, 0, -1, "sq_state_open", "request_expired"},
      {1, 0, 0, "sq_state_closed", "request_closed"},
      {4, 0, 0, "sq_state_ready", "request_ready"},
      {3, 0, 0, "sq_state_waiting", "request_waiting"},
      {5, 0, 0, "sq_state_busy", "request_connected"},
      {0, -86'401, 0, "sq_state_scheduled", "request_overdue"},
      {0, -86'399, 0, "sq_state_scheduled", "request_scheduled"},
      {0, 0, 3'600'000, "sq_state_open", "request_expires_in"},
      {0, 0, 0, "sq_state_open", "request_expires_in"},
      {0, 0, 2 * 86'400'000, "sq_state_open", "request_open"},
      {2, 0, 0, "sq_state_closed", "request_expires_in"},
      {2, 0, 2 * 86'400'000, "sq_state_closed", "request_open"},
  };
  for (const row_t& row : rows) {
    session_request_t r = record("bcdfgh", row.status);
    // An offset of 0 leaves the date unset, so a row cannot ask for a date equal to `now`. The sum
    // is signed because offsets may be negative.
    if (row.start != 0)
      r.startDate = static_cast<std::uint64_t>(static_cast<std::int64_t>(now) + row.start);
    if (row.expire != 0)
      r.expireDate = static_cast<std::uint64_t>(static_cast<std::int64_t>(now) + row.expire);
    EXPECT_STREQ(queue_state_image(r), row.image) << row.status << " " << row.key;
    EXPECT_EQ(std::string(queue_state_line(r, now).key),
              std::string("tq.session_queue.queue_view.") + row.key);
  }
}

TEST(session_request_state, accept_view_follows_the_request) {
  constexpr std::uint64_t now = 1'700'000'000'000;
  session_request_t r = record("bcdfgh");
  r.issuer = "  Help desk \n";
  accept_inputs_t in;
  in.initialised = true;
  // The view input points at `r`, so later changes to the record show in the next call without
  // setting it again.
  in.request = &r;
  in.permissions_granted = true;
  in.show_terms = true;
  in.show_report = true;
  in.now_ms = now;
  accept_view_t view = accept_view(in, false);
  EXPECT_TRUE(view.ready);
  EXPECT_TRUE(view.buttons_shown);
  EXPECT_TRUE(view.alert_shown);
  EXPECT_FALSE(view.accept_warns);
  // White space at both ends of the issuer is trimmed for the title.
  EXPECT_EQ(std::string(view.title.c_str()), "Help desk");
  EXPECT_EQ(view.report_spacing, 34);
  EXPECT_EQ(view.deny_spacing, 60);
  EXPECT_TRUE(view.terms_shown && view.report_shown && !view.privacy_shown);

  // The same organisation: no links, no alert, its own description.
  r.serverFlag = true;
  view = accept_view(in, false);
  EXPECT_FALSE(view.terms_shown || view.report_shown || view.alert_shown);
  EXPECT_STREQ(view.description, "tq.session_queue.accept_request_dlg.same_license");
  r.serverFlag = false;

  // Accepted, its start ahead: the start text and no buttons.
  r.status = request_ready;
  r.startDate = now + 60'000;
  view = accept_view(in, false);
  EXPECT_STREQ(view.status.key, "tq.session_queue.accept_request_dlg.starts_in");
  // The status carries the start itself, not the 60,000 ms left until then.
  EXPECT_EQ(view.status.time_ms, now + 60'000);
  EXPECT_FALSE(view.buttons_shown);

  // Expired while open.
  r.status = request_open;
  r.startDate = 0;
  r.expireDate = now - 1;
  view = accept_view(in, false);
  EXPECT_TRUE(view.expired);
  EXPECT_STREQ(view.subtitle, "tq.session_queue.accept_request_panel.expired_text");
  EXPECT_FALSE(view.title_shown || view.buttons_shown);
  // Cleared so that the expiry does not decide the cases that follow.
  r.expireDate = 0;

  // Reported: no buttons or links.
  in.reported = true;
  view = accept_view(in, false);
  EXPECT_STREQ(view.subtitle, "tq.session_queue.accept_request_panel.reported_text");
  EXPECT_FALSE(view.buttons_shown || view.terms_shown || view.report_shown);
  in.reported = false;

  // A missing permission marks Agree.
  in.permissions_granted = false;
  EXPECT_TRUE(accept_view(in, false).accept_warns);

  // A failed accept and the loading state.
  in.error = true;
  view = accept_view(in, false);
  // A failure takes `ready` away although the input is still initialised and still has its
  // request.
  EXPECT_FALSE(view.ready);
  EXPECT_STREQ(view.subtitle, "tq.session_queue.accept_request_panel.no_requests_text");
  EXPECT_TRUE(view.subtitle_shown);
  in.error = false;
  in.initialised = false;
  // The request is still set here; the missing initialisation alone brings the loading state.
  view = accept_view(in, false);
  EXPECT_TRUE(view.loading && view.status_shown);
  EXPECT_FALSE(view.buttons_shown || view.description_shown);
}

TEST(session_queue_filter_text, reads_back_what_it_writes) {
  session_queue_filter_t filter = session_queue_filter_t::parse("ocS,77");
  const session_queue_filter_t again = session_queue_filter_t::parse(filter.to_text());
  // Parsed filters are compared, not texts, so to_text() may write the parts in another form than
  // "ocS,77".
  EXPECT_EQ(again.flags, filter.flags);
  EXPECT_EQ(again.mode, filter.mode);
  EXPECT_EQ(again.selected, filter.selected);
}

}  // namespace
}  // namespace app
