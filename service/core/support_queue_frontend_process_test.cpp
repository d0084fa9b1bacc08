// The frontend's support-queue model over a real link to the real service
// at the loopback test relay's support-queue server: the sequences the
// service answers, each update the service pushes mirrored in the model,
// replies routed to their command's target and never to a cancelled one,
// the error texts of refused commands, and the command-line command that
// waits while the queue is away (or is refused) and runs at the next ready.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/ipc_endpoint.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/sync/wake_pipe.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/text_layer.h"
#include "protocol/service/link_packets.h"
#include "service/core/support_queue_service_test_util.h"
#include "supportqueue/queue_frontend.h"

namespace app {
namespace {

using model_t = session_queue_frontend_t;

bool eventually(const std::function<bool()>& check, int ms = 30000) {
  for (int waited = 0; waited <= ms; waited += 20) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The frontend application object as far as the model needs it: keys are
// shown as their own translations, message boxes are noted.
class host_t : public i_session_queue_host_t {
 public:
  explicit host_t(std::uint32_t machine) {
    const std::string defaults = "tq.tqnet.id=" + std::to_string(machine) +
                                 "\ntq.features.session_queue=true\ntq.ui.lang=en\n"
                                 "tq.features.accept=true\ntq.features.connect=true\n";
    provider_.add_layer(config::config_location_defaults,
                        std::make_unique<config::config_text_layer_t>(
                            defaults.c_str(), static_cast<std::uint32_t>(defaults.size())));
    provider_.add_layer(config::config_location_user,
                        std::make_unique<config_test::memory_layer_t>());
  }
  config::config_provider_t* provider() override { return &provider_; }
  base::string_t translate(const char* key) override {
    return base::string_t(("<" + std::string(key) + ">").c_str());
  }
  void show_message(const base::string_t& title, const base::string_t& text, std::uint32_t,
                    std::uint32_t) override {
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(std::string(title.c_str()) + "|" + text.c_str());
  }
  bool connect_for_request(const base::string_t&, const base::string_t&) override { return true; }
  i_account_client_t* account_service() override { return nullptr; }

  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
  }
  void set_user(const char* key, const char* value) {
    provider_.set(config::config_location_user, key, value);
  }

 private:
  config::config_provider_t provider_;
  std::mutex lock_;
  std::vector<std::string> messages_;
};

// A support-queue window: what it heard from the model.
class listener_t : public i_session_queue_listener_t {
 public:
  void on_update() override { note("update"); }
  void on_requests_added(const std::vector<base::string_t>& ids) override {
    note("added" + joined(ids));
  }
  void on_requests_removed(const std::vector<base::string_t>& ids) override {
    note("removed" + joined(ids));
  }
  void on_ready() override { note("ready"); }

  std::size_t count(const std::string& what) {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<std::size_t>(std::count(heard_.begin(), heard_.end(), what));
  }

 private:
  static std::string joined(const std::vector<base::string_t>& ids) {
    std::string out;
    for (const auto& id : ids) out += " " + std::string(id.c_str());
    return out;
  }
  void note(const std::string& what) {
    std::lock_guard<std::mutex> guard(lock_);
    heard_.push_back(what);
  }
  std::mutex lock_;
  std::vector<std::string> heard_;
};

struct seen_reply_t {
  std::uint32_t sequence = 0;
  std::uint32_t kind = 0;
  std::uint32_t result = 0;
  std::string text;
  std::string request_id;
};

// A window's bridge for the answers it asked for; with an operation code it
// shows a failed answer's error, as the windows do.
class target_t : public i_session_queue_reply_handler_t {
 public:
  explicit target_t(model_t* model = nullptr, std::uint32_t operation = 0)
      : model_(model), operation_(operation) {}
  void on_reply(const session_queue_reply_packet_t& reply) override {
    // The error first: once the answer is noted the test may move on and
    // this target go, so nothing of it is touched after.
    if (model_ != nullptr && operation_ != 0) model_->show_error(operation_, reply.result);
    std::lock_guard<std::mutex> guard(lock_);
    replies_.push_back({reply.sequence, reply.kind, reply.result, reply.text.c_str(),
                        reply.request.requestId.c_str()});
  }
  std::vector<seen_reply_t> replies() {
    std::lock_guard<std::mutex> guard(lock_);
    return replies_;
  }
  // The answer to `sequence`, waited for (bounded); sequence 0 when none came.
  seen_reply_t reply_to(std::uint32_t sequence, int ms = 30000) {
    seen_reply_t found;
    eventually(
        [&] {
          for (const seen_reply_t& reply : replies())
            if (reply.sequence == sequence) found = reply;
          return found.sequence != 0;
        },
        ms);
    return found;
  }

 private:
  model_t* model_;
  std::uint32_t operation_;
  std::mutex lock_;
  std::vector<seen_reply_t> replies_;
};

// The model on an endpoint of this process linked to the running service,
// as the frontend application object links it.
class model_link_t {
 public:
  model_link_t(const base::string_t& prefix, host_t& host) : model(host) {
    // Found before registering, as the frontend does: the search reopens
    // the namespace.
    const base::upid_t service = ns_.find_service(prefix);
    const base::upid_t self(base::current_pid());
    if (!service.is_valid() || !ns_.register_self(ipc_role_frontend, self)) {
      failure_ = "not registered in the namespace";
      return;
    }
    if (!endpoint_.connect(ns_.scope(), self, service)) {
      failure_ = "no link to the service";
      return;
    }
    model.attach(endpoint_);
    dispatcher_.start();
    base::test::on_control_thread(dispatcher_, [this] { endpoint_.start(); });
    started_ = true;
    if (!endpoint_.send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0)))
      failure_ = "the hello did not go";
  }
  ~model_link_t() {
    if (started_) {
      base::test::on_control_thread(dispatcher_, [this] { endpoint_.stop(); });
      dispatcher_.stop();
    }
    ns_.unregister_self();
  }
  model_link_t(const model_link_t&) = delete;
  model_link_t& operator=(const model_link_t&) = delete;
  // Empty once linked; else what failed.
  const std::string& failure() const { return failure_; }

  model_t model;

 private:
  ipc_namespace_t ns_;
  base::wake_pipe_t wake_;
  base::event_dispatcher_t dispatcher_{2};
  ipc_endpoint_t endpoint_{&dispatcher_, &wake_};
  bool started_ = false;
  std::string failure_;
};

::testing::sq_queue_t queue(std::uint64_t id, const char* name,
                            std::map<std::uint32_t, std::uint8_t> members = {}) {
  ::testing::sq_queue_t q;
  q.id = id;
  q.name = name;
  q.members = std::move(members);
  return q;
}

::testing::sq_record_t record(const char* id, std::uint64_t queue_id, const char* text = "") {
  ::testing::sq_record_t r;
  r.id = id;
  r.queue = queue_id;
  r.text = text;
  return r;
}

bool holds(const std::vector<base::string_t>& ids, const char* id) {
  return std::find(ids.begin(), ids.end(), base::string_t(id)) != ids.end();
}

template <class list_t, class value_t>
bool holds(const list_t& list, const value_t& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

class support_queue_frontend_process_test : public test::support_queue_service_test_t {
 protected:
  // The relay away until the service notices, then back.
  void bounce_relay(::testing::test_relay_t& relay, test::service_process_t& service) {
    const int downs = count_of(service.log(), "Relay connection down");
    relay.set_down(true);
    EXPECT_TRUE(eventually([&] {
      return count_of(service.log(), "Relay connection down") > downs;
    })) << service.log();
    relay.set_down(false);
  }
  static int count_of(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++count;
    return count;
  }
  static std::size_t asked(const ::testing::test_relay_t& relay, std::uint8_t kind,
                           const std::string& id) {
    std::size_t count = 0;
    for (const ::testing::sq_request_log_t& entry : relay.support_queue_requests())
      if (entry.kind == kind && entry.request_id == id) ++count;
    return count;
  }
};

TEST_F(support_queue_frontend_process_test, the_model_mirrors_the_service_over_its_link) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  relay.change_support_queue([](::testing::support_queue_server_t& server) {
    server.add_queue(queue(12, "supporters"));
    server.add_queue(queue(7, "users"));
    server.set_state_text("open for support");
    server.put_request(record("waiting", 7, "filed earlier"));
    server.put_request(record("held", 12, "a supporter's"));
    server.put_request(record("theirs", 7, "the user's"));
    return std::vector<::testing::sq_push_t>();
  });
  std::uint32_t machine = 0;
  std::unique_ptr<test::service_process_t> service =
      start_at(relay,
               "tq.session_queue.init=1\ntq.session_queue.register_queues=12\n"
               "tq.session_queue.register_user_queue=7\n",
               machine);
  ASSERT_TRUE(wait_kinds(relay, 3)) << service->log();

  // The queue away before the frontend starts (a frontend's link makes the
  // service's reconnection quick): its init goes unanswered and the
  // command line's accept waits.
  relay.set_down(true);
  ASSERT_TRUE(service->log_shows("Relay connection down")) << service->log();
  host_t host(machine);
  model_link_t link(prefix_, host);
  ASSERT_EQ(link.failure(), "") << service->log();
  model_t& model = link.model;
  listener_t listener;
  model.add_listener(&listener);
  target_t command_target;
  model.set_command({session_queue_cmd_t::accept_request, "", "", "waiting"});
  model.set_command_reply_target(&command_target);
  model.start(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(model.is_ready());
  EXPECT_EQ(asked(relay, 6, "waiting"), 0u);

  // The relay back: the service's ready makes the model send its init
  // again (sequence 3; the first, 2, was dropped), become ready and run
  // the accept (4), whose answer goes to the command's target.
  relay.set_down(false);
  ASSERT_TRUE(eventually([&] { return model.is_ready(); })) << service->log();
  const seen_reply_t accepted = command_target.reply_to(4);
  EXPECT_EQ(accepted.kind, 1u) << service->log();
  EXPECT_EQ(accepted.result, 1u);
  EXPECT_EQ(accepted.text, "waiting");
  EXPECT_EQ(accepted.request_id, "waiting");
  EXPECT_EQ(asked(relay, 6, "waiting"), 1u);
  EXPECT_EQ(model.command().type, session_queue_cmd_t::none);
  EXPECT_EQ(listener.count("ready"), 1u);
  // The init's answer carried the state text; the snapshot the queues.
  EXPECT_TRUE(
      eventually([&] { return std::string(model.state_text().c_str()) == "open for support"; }));
  EXPECT_TRUE(eventually([&] {
    return model.supporter_queues() == std::vector<std::uint64_t>{12} &&
           model.user_queues() == std::vector<std::uint64_t>{7} &&
           model.queue_names().size() == 2 && holds(model.accepted_ids(), "waiting");
  }));

  // Sequences as the service answers them: each command the next one, the
  // answer under the same number.
  target_t plain;
  std::uint32_t expected = 5;
  for (int i = 0; i < 3; ++i, ++expected) {
    const std::uint32_t sequence = model.send_email("held", &plain);
    EXPECT_EQ(sequence, expected);
    EXPECT_EQ(plain.reply_to(sequence).kind, 13u) << service->log();
  }

  // Each update the service pushes, mirrored in the model.
  struct mirror_case_t {
    const char* name;
    std::function<void()> change;
    std::function<bool()> mirrored;
  };
  auto server =
      [&](std::function<std::vector<::testing::sq_push_t>(::testing::support_queue_server_t&)> f) {
        relay.change_support_queue(f);
      };
  target_t quiet;
  const std::vector<mirror_case_t> mirror_cases = {
      {"4 records new",
       [&] { server([](auto& s) { return s.put_request(record("fresh", 12, "new")); }); },
       [&] {
         const auto fresh = model.find_request("fresh");
         return fresh && std::string(fresh->text.c_str()) == "new" &&
                listener.count("added fresh") == 1;
       }},
      {"4 records changed",
       [&] { server([](auto& s) { return s.put_request(record("fresh", 12, "changed")); }); },
       [&] {
         const auto fresh = model.find_request("fresh");
         return fresh && std::string(fresh->text.c_str()) == "changed" &&
                listener.count("added fresh") == 2;
       }},
      {"5 records removed", [&] { server([](auto& s) { return s.remove_request("fresh"); }); },
       [&] { return !model.find_request("fresh") && listener.count("removed fresh") == 1; }},
      {"6 queue names", [&] { server([](auto& s) { return s.rename_queue(12, "renamed"); }); },
       [&] { return std::string(model.queue_names()[12].c_str()) == "renamed"; }},
      {"2 queues added",
       [&] {
         server([&](auto& s) { return s.add_queue(queue(98, "second", {{machine, 1}})); });
         server([&](auto& s) { return s.add_queue(queue(99, "third", {{machine, 2}})); });
       },
       [&] {
         return holds(model.supporter_queues(), std::uint64_t{98}) &&
                holds(model.user_queues(), std::uint64_t{99}) && model.queue_names().count(99) == 1;
       }},
      {"3 queues removed",
       [&] { server([&](auto& s) { return s.remove_membership(98, machine); }); },
       [&] { return !holds(model.supporter_queues(), std::uint64_t{98}); }},
      {"7 queues dropped", [&] { server([](auto& s) { return s.drop_queue(99); }); },
       [&] {
         return model.queue_names().count(99) == 0 &&
                !holds(model.user_queues(), std::uint64_t{99});
       }},
      {"8 accepted here", [&] { model.accept("theirs", &quiet); },
       [&] { return holds(model.accepted_ids(), "theirs"); }},
      {"9 no longer accepted", [&] { model.reject("theirs", 2, &quiet); },
       [&] {
         return !holds(model.accepted_ids(), "theirs") && holds(model.accepted_ids(), "waiting");
       }},
  };
  for (const mirror_case_t& c : mirror_cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_TRUE(eventually(c.mirrored)) << service->log();
  }

  // Replies go to their own command's target; a target that cancelled is
  // never called, though its command is answered (before the next one).
  target_t list_window, connect_window, closed_window;
  session_queue_filter_t filter =
      session_queue_filter_t::make(0x3d, session_queue_filter_t::mode_all);
  filter.add_queues(model.supporter_queues());
  const std::uint32_t listed = model.get_requests(30, 0, filter, &list_window);
  const std::uint32_t connected = model.connect_request("held", &connect_window);
  EXPECT_EQ(list_window.reply_to(listed).kind, 15u);
  EXPECT_EQ(connect_window.reply_to(connected).kind, 3u);
  EXPECT_EQ(list_window.replies().size(), 1u);
  EXPECT_EQ(connect_window.replies().size(), 1u);
  relay.script_request(0x4B, [] {
    ::testing::reply_script_t stall;
    stall.kind = ::testing::reply_script_t::stall;
    return stall;
  }());
  const std::uint32_t cancelled = model.send_email("held", &closed_window);
  model.cancel_replies(&closed_window);
  relay.clear_script(0x4B);
  const std::uint32_t after = model.send_email("held", &plain);
  EXPECT_NE(cancelled, 0u);
  EXPECT_EQ(plain.reply_to(after).kind, 13u) << service->log();
  EXPECT_TRUE(closed_window.replies().empty());

  // Commands the server refuses: the window's error text, heading and message.
  struct error_case_t {
    const char* name;
    std::uint32_t operation;
    std::uint8_t forced_kind;  // 0: the server's own answer
    std::uint8_t forced_status;
    std::function<std::uint32_t(target_t&)> send;
    std::uint32_t result;
    std::string text;
  };
  const std::vector<error_case_t> error_cases = {
      {"connect to a user queue's request", model_t::op_connect, 0, 0,
       [&](target_t& t) { return model.connect_request("theirs", &t); }, 5,
       "<tq.session_queue.error.accept_failed>\n\n<tq.session_queue.error.not_allowed>"},
      {"accept of an unknown request", model_t::op_accept, 0, 0,
       [&](target_t& t) { return model.accept("nobody's", &t); }, 6,
       "<tq.session_queue.error.accept_failed>\n\n<tq.session_queue.error.not_found>"},
      {"extend when expired", model_t::op_extend, 12, 7,
       [&](target_t& t) { return model.extend("held", 0, &t); }, 7,
       "<tq.session_queue.error.update_failed>\n\n<tq.session_queue.error.expired>"},
      {"list while busy", model_t::op_get_requests, 20, 9,
       [&](target_t& t) { return model.get_requests(30, 0, filter, &t); }, 9,
       "<tq.session_queue.error.get_requests_failed>\n\n<tq.session_queue.error.busy>"},
      {"e-mail with a status of no name", model_t::op_send_email, 17, 42,
       [&](target_t& t) { return model.send_email("held", &t); }, 42,
       "<tq.session_queue.error.send_email_failed>\n\n<tq.session_queue.error.general_error>"},
      {"a granted extend shows nothing", model_t::op_extend, 0, 0,
       [&](target_t& t) { return model.extend("held", 0, &t); }, 1, ""},
  };
  for (const error_case_t& c : error_cases) {
    SCOPED_TRACE(c.name);
    if (c.forced_kind != 0)
      server([&](auto& s) {
        s.force_status(c.forced_kind, c.forced_status);
        return std::vector<::testing::sq_push_t>();
      });
    const std::size_t shown = host.messages().size();
    target_t window(&model, c.operation);
    const std::uint32_t sequence = c.send(window);
    ASSERT_NE(sequence, 0u);
    EXPECT_EQ(window.reply_to(sequence).result, c.result) << service->log();
    server([](auto& s) {
      s.clear_forced();
      return std::vector<::testing::sq_push_t>();
    });
    if (c.text.empty()) {
      EXPECT_EQ(host.messages().size(), shown);
      continue;
    }
    ASSERT_TRUE(eventually([&] { return host.messages().size() > shown; }));
    EXPECT_EQ(host.messages().back(), "<tq.session_queue.error.request_heading>|" + c.text);
  }

  // The command line's accept while accepting is off here: refused at this
  // ready with its message, kept, and run at the next ready once allowed.
  target_t later;
  server([](auto& s) { return s.put_request(record("later", 7)); });
  host.set_user("tq.features.accept", "false");
  model.set_command({session_queue_cmd_t::accept_request, "", "", "later"});
  model.set_command_reply_target(&later);
  std::size_t shown = host.messages().size();
  bounce_relay(relay, *service);
  ASSERT_TRUE(eventually([&] { return host.messages().size() > shown; })) << service->log();
  EXPECT_EQ(host.messages().back(), "<tq.global.error>|<tq.session_queue.error.no_incoming>");
  EXPECT_EQ(model.command().type, session_queue_cmd_t::accept_request);
  EXPECT_TRUE(later.replies().empty());
  EXPECT_EQ(asked(relay, 6, "later"), 0u);
  host.set_user("tq.features.accept", "true");
  bounce_relay(relay, *service);
  ASSERT_TRUE(eventually([&] { return !later.replies().empty(); })) << service->log();
  EXPECT_EQ(later.replies().front().kind, 1u);
  EXPECT_EQ(later.replies().front().result, 1u);
  EXPECT_EQ(asked(relay, 6, "later"), 1u);
  EXPECT_EQ(model.command().type, session_queue_cmd_t::none);
  EXPECT_EQ(listener.count("ready"), 1u);
  model.remove_listener(&listener);

  service->terminate();
  EXPECT_EQ(service->wait_exit(15000), 0) << service->log();
}

}  // namespace
}  // namespace app
