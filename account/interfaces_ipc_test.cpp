/*
 * Runs the account interfaces across a process boundary. A spawned child publishes a service, a
 * cache and a value echo under keys drawn by the fixture, and the tests call them from the parent
 * through proxies. The child's service and cache write into one shared record, which the parent
 * reads back through the cache's provider getter. Answers to service calls travel the other way,
 * as posts to a listener object in the parent, so a test has to let its host run before it
 * compares them. Each test calls start() first, because the proxies are empty until then.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "account/account_test_util.h"
#include "account/interfaces.h"
#include "account/kits.h"
#include "account/server_time.h"
#include "base/logging/log_file.h"
#include "pluginhost/plugin.h"
#include "pluginhost/register.h"
#include "rpc/apartments/ipc_test_util.h"
#include "rpc/kit/value.h"

namespace account {
namespace {

using quiver::test::ipc_storage;
using quiver::test::pipe_t;

using test::text_of;
using test::token_of;

// The child's side: what the service heard, read back through the cache's
// provider getter.
struct heard_t {
  // The service and the cache both append here, so the entries stand in the order in which the
  // child ran the calls.
  std::vector<base::string_t> lines;
};

// Answers each request on its listener with what it was given.
class service_t final : public quiver::object_t<i_account_service_t> {
 public:
  // Keeps a reference only, so the record has to outlive the service.
  explicit service_t(heard_t& heard) : heard_(heard) {}
  void account_login(const base::string_t& name, const base::string_t& password,
                     const listener_ref_t& listener) override {
    note("login", name.c_str(), listener);
    if (listener) {
      // The password comes back as the token and the name as the account name, so the answer shows
      // that both arguments crossed: "ann" with "secret" reaches the listener as
      // "secret/ann/First/Last".
      listener->account_on_login(account_status_t::success,
                                 {token_of(password.c_str()), name, "First", "Last"});
    }
  }
  void account_logout(const base::auto_blob_t& token, const listener_ref_t& listener) override {
    note("logout", text_of(token).c_str(), listener);
    if (listener) listener->account_on_logout(account_status_t::offline);
  }
  void account_get_login_info(const base::auto_blob_t& token,
                              const listener_ref_t& listener) override {
    note("info", text_of(token).c_str(), listener);
    if (listener) {
      // The token's length is returned as the state, which shows that the blob kept its size:
      // "abc" gives state 3 and the listener's line reads "3/n/f/s".
      listener->account_on_login_info(account_status_t::timeout,
                                      {static_cast<std::uint8_t>(token.size()), "n", "f", "s"});
    }
  }
  void account_reset_password(const base::string_t& email, const base::string_t& organisation,
                              const listener_ref_t& listener) override {
    note("reset", (std::string(email.c_str()) + "/" + organisation.c_str()).c_str(), listener);
    if (listener) {
      // The status depends on the organisation, so an empty string that arrived as something else
      // would change the answer the test expects.
      listener->account_on_reset_password(organisation.empty()
                                              ? account_status_t::organisation_not_found
                                              : account_status_t::success);
    }
  }
  void account_register(const base::string_t& email, const base::string_t& password,
                        const base::string_t& first_name, const base::string_t& surname,
                        const bool& newsletter, const listener_ref_t& listener) override {
    // Joins every argument into one line, the flag last as a word, so a lost or swapped field
    // shows up in the text: "register:e@x/pw/F/S/news".
    note("register",
         (std::string(email.c_str()) + "/" + password.c_str() + "/" + first_name.c_str() + "/" +
          surname.c_str() + (newsletter ? "/news" : "/quiet"))
             .c_str(),
         listener);
    if (listener) listener->account_on_register(account_status_t::weak_password);
  }
  void account_refresh_token(const listener_ref_t& listener) override {
    note("refresh", "", listener);
    if (listener) {
      listener->account_on_token_refresh(account_status_t::authentication_required,
                                         {token_of("new"), "a", "", ""});
    }
  }
  // Has no listener and no detail, so its entry is the bare word without a colon.
  void quit() override { heard_.lines.push_back("quit"); }

 private:
  // Builds "what:detail" and adds ":no listener" for a null one. A login for "nobody" without a
  // listener becomes "login:nobody:no listener", while a refresh, which has no detail, becomes
  // "refresh:".
  void note(const char* what, const char* detail, const listener_ref_t& listener) {
    heard_.lines.push_back(base::string_t(
        (std::string(what) + ":" + detail + (listener ? "" : ":no listener")).c_str()));
  }
  heard_t& heard_;
};

// The information cache; also a plug-in, so a query from one proxy finds the other.
class cache_t final : public quiver::object_t<i_account_info_cache_t, spine::i_plugin_t> {
 public:
  explicit cache_t(heard_t& heard) : heard_(heard) {}
  account_info_t get_account_info() override { return info_; }
  void set_account_info(const account_info_t& info) override { info_ = info; }
  auth_methods_t get_auth_methods() override { return methods_; }
  void set_auth_methods(const auth_methods_t& methods) override { methods_ = methods; }
  // The provider names, or what the service heard once asked for "heard".
  oauth_providers_t get_oauth_providers() override {
    // A stored list of exactly {"heard"} works as a switch: the getter then returns the shared
    // record instead of the list. It stays on until another list is set, so later entries can be
    // read without setting it again.
    if (providers_ == oauth_providers_t{"heard"}) return heard_.lines;
    return providers_;
  }
  void set_oauth_providers(const oauth_providers_t& providers) override { providers_ = providers; }
  // True for the first call and false from the second on, so the caller can tell that both calls
  // reached the same object.
  bool on_load() override { return ++loads_ == 1; }
  // Returns nothing, so the entry in the record is the only sign that the call arrived.
  void on_unload() override { heard_.lines.push_back("unloaded"); }

 private:
  heard_t& heard_;
  account_info_t info_;
  auth_methods_t methods_;
  oauth_providers_t providers_;
  int loads_ = 0;
};

// The caller's listener: one line per answer.
class listener_t final : public quiver::object_t<i_account_listener_t> {
 public:
  void account_on_login(const account_status_t& s, const login_result_t& r) override {
    add("login", s,
        text_of(r.token) + "/" + r.account_name.c_str() + "/" + r.first_name.c_str() + "/" +
            r.surname.c_str());
  }
  void account_on_logout(const account_status_t& s) override { add("logout", s, ""); }
  void account_on_login_info(const account_status_t& s, const login_info_t& i) override {
    // The one-byte state is promoted to int by to_string, so 3 is printed as the digit "3" and not
    // as a control character.
    add("info", s,
        std::to_string(i.state) + "/" + i.account_name.c_str() + "/" + i.first_name.c_str() + "/" +
            i.surname.c_str());
  }
  void account_on_reset_password(const account_status_t& s) override { add("reset", s, ""); }
  void account_on_register(const account_status_t& s) override { add("register", s, ""); }
  void account_on_token_refresh(const account_status_t& s, const login_result_t& r) override {
    // The service leaves the first name and surname empty on a refresh, so only the token and
    // account name are printed.
    add("refresh", s, text_of(r.token) + "/" + r.account_name.c_str());
  }

  // Its size tells the test's wait loop when all the expected answers are in.
  std::vector<std::string> lines;

 private:
  // Prints the status as its number, with a space on either side. An answer without detail
  // therefore ends in a space, as in "logout 2 ".
  void add(const char* what, account_status_t s, const std::string& detail) {
    lines.push_back(std::string(what) + " " + std::to_string(static_cast<int>(s)) + " " + detail);
  }
};

}  // namespace

// A middle apartment that hands a value back as it received it. Outside the
// anonymous namespace: the kit's templates name it.
namespace echo_test {
using value_ref_t = base::auto_acquire_t<spine::i_value_t>;
// The interface id and the method id below share their first word and differ in the second, 1 and
// 2, so the two stay distinct.
class i_value_echo_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x6563686f00000001ull, 1};
  static constexpr const char interface_name[] = "account::i_value_echo_t";
  virtual value_ref_t echo(const value_ref_t& value) = 0;
};
using echo_m = quiver::method_t<&i_value_echo_t::echo, quiver::kind_send,
                                quiver::guid_t{0x6563686f00000001ull, 2}, "echo">;
class value_echo_proxy_t final : public quiver::proxy_of_t<i_value_echo_t> {
 public:
  using proxy_of_t::proxy_of_t;
  // Uses a kind_send entry because the echoed value has to come back to the caller.
  value_ref_t echo(const value_ref_t& value) override { return call<echo_m>(value); }
};
using echo_kit = quiver::interface_kit_t<value_echo_proxy_t, echo_m>;
}  // namespace echo_test

namespace {

using echo_test::echo_kit;
using echo_test::i_value_echo_t;
using echo_test::value_ref_t;
class value_echo_t final : public quiver::object_t<i_value_echo_t> {
 public:
  value_ref_t echo(const value_ref_t& value) override {
    // This process lacks the class: the value is a holder here.
    kept_in_holder = static_cast<bool>(quiver::query<quiver::i_marshal_info_t>(value.get()));
    return kept_in_holder ? value : value_ref_t();
  }
  // Set in the child's copy of the object, where the parent cannot read it; the parent learns the
  // outcome from whether echo returned a value or null.
  bool kept_in_holder = false;
};

// A text notification class that only the test's own process registers.
class text_notification_t final : public quiver::object_t<app::i_app_text_notification_t> {
 public:
  // Each id in the notification's own list, and the marshalling id, leads to the one interface
  // this class implements. Other ids are passed on unchanged.
  quiver::i_unknown_t* query_interface(const quiver::guid_t& id) override {
    for (const quiver::guid_t& own : app::i_app_text_notification_t::iids()) {
      if (id == own) return answer(app::i_app_text_notification_t::interface_id);
    }
    if (id == quiver::i_marshal_t::interface_id) {
      return answer(app::i_app_text_notification_t::interface_id);
    }
    return answer(id);
  }
  // The kind goes first and the text second; unmarshal reads in this same order, and the two have
  // to change together.
  void marshal(quiver::i_stream_writer_t& out) override {
    out.write_u32(kind);
    out.write_string(text);
  }
  void unmarshal(quiver::i_stream_reader_t& in) override {
    kind = in.read_u32();
    in.read_string(text);
  }
  quiver::guid_array_t get_class_ids() override { return app::i_app_text_notification_t::iids(); }
  std::uint32_t kind = 0;
  base::string_t text;
};

// Holds both sides of the set-up. SetUp registers the interfaces and draws the keys, start() makes
// the child and then this side's runtime and proxies, and TearDown gives them up in the opposite
// order.
class account_ipc_test : public quiver::test::ipc_fixture_t {
 protected:
  void SetUp() override {
    ipc_fixture_t::SetUp();
    // The child's function registers no interfaces itself, so the registrations have to be done
    // before start() spawns it.
    register_interfaces();
    app::register_server_time_interface();
    spine::register_factories();
    quiver::register_interface<echo_kit>();
    // Fresh keys for each test, so a test cannot pick up an object that another one stored. They
    // are drawn before the spawn because both sides have to use the same values.
    service_key_ = quiver::guid_t::random();
    echo_key_ = quiver::guid_t::random();
    cache_key_ = quiver::guid_t::random();
    child_log_ = (root_ / "child.trace").string();
  }
  void spawn_server(pipe_t& out) {
    spawn(out, [&] {
      // The child logs to the path that child_log() reads, which is how the parent can check what
      // the child complained about.
      base::install_log_file(false);
      base::set_log_path(base::string_t(child_log_.c_str()));
      heard_t* heard = new heard_t();  // lives as long as the child
      ipc_storage()->set_object(service_key_, i_account_service_t::interface_id,
                                static_cast<i_account_service_t*>(new service_t(*heard)));
      // The cache implements two interfaces, so the cast selects the one that matches the id
      // passed beside it. It shares the service's record, which lets its getter report what the
      // service heard.
      ipc_storage()->set_object(cache_key_, i_account_info_cache_t::interface_id,
                                static_cast<i_account_info_cache_t*>(new cache_t(*heard)));
      ipc_storage()->set_object(echo_key_, i_value_echo_t::interface_id,
                                static_cast<i_value_echo_t*>(new value_echo_t()));
    });
  }
  // Reads the whole file at the time of the call. A file that cannot be opened gives an empty
  // string, so a count of expected lines would come out as zero.
  std::string child_log() const {
    std::ifstream in(child_log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Starts the serving child and this side's runtime with its two proxies.
  void start() {
    // The child is made before this side opens its runtime, and the proxies come last because they
    // need both.
    spawn_server(out_);
    scope_.emplace(quiver::flag_interproc);
    service_ = get<i_account_service_t>(service_key_);
    cache_ = get<i_account_info_cache_t>(cache_key_);
    // A fatal assertion leaves only this function, which is why the tests wrap start() in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(service_ && cache_);
  }
  void TearDown() override {
    // The proxies are released while the runtime still exists, then the runtime itself, and the
    // base fixture comes last. After a start() that failed early, resetting the empty optional
    // does nothing.
    service_.reset();
    cache_.reset();
    scope_.reset();
    ipc_fixture_t::TearDown();
  }
  template <class I>
  base::auto_acquire_t<I> get(const quiver::guid_t& key) {
    // The storage hands out an object by key, and the query then picks the wanted interface. The
    // result is null when the object does not offer it.
    return quiver::query<I>(ipc_storage()->get_object(key).get());
  }

  quiver::guid_t service_key_;
  quiver::guid_t cache_key_;
  quiver::guid_t echo_key_;
  std::string child_log_;
  pipe_t out_;
  // Optional, because the runtime must open in start() after the spawn and not when the fixture is
  // constructed. Declared before the proxies, so it is also destroyed after them.
  std::optional<quiver::runtime_scope_t> scope_;
  base::auto_acquire_t<i_account_service_t> service_;
  base::auto_acquire_t<i_account_info_cache_t> cache_;
};

// Sends each service method once with a listener and one login without, checks the answers on this
// side, then stores and fetches the cache's values, and last reads the child's record to check the
// arguments as they arrived.
TEST_F(account_ipc_test, every_account_method_crosses_with_its_records) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto& service = service_;
  const auto& cache = cache_;

  base::auto_acquire_t<listener_t> listener(new listener_t());
  // The interface reference is what crosses to the child; the concrete pointer stays here so that
  // the test can read the collected lines.
  const listener_ref_t as_listener(listener.get());
  // The calls up to quit() are posts and return without a result, so nothing can be checked yet.
  service->account_login("ann", "secret", as_listener);
  service->account_logout(token_of("tok"), as_listener);
  service->account_get_login_info(token_of("abc"), as_listener);
  service->account_reset_password("ann@example.org", "", as_listener);
  service->account_register("e@x", "pw", "F", "S", true, as_listener);
  service->account_refresh_token(as_listener);
  service->account_login("nobody", "pw", listener_ref_t());  // a null listener
  // Synchronous: the answers posted before its reply have arrived when it returns.
  service->quit();
  // The number after each word is the status. The service gives a different one to each request,
  // so an answer delivered to the wrong method would not match.
  const std::vector<std::string> answers{"login 0 secret/ann/First/Last",
                                         "logout 2 ",
                                         "info 3 3/n/f/s",
                                         "reset 8 ",
                                         "register 7 ",
                                         "refresh 9 new/a"};
  // Lets the host run until six lines are in. The limit of 200 rounds keeps a lost answer from
  // hanging the test: the loop ends and the comparison below fails instead.
  for (int i = 0; i < 200 && listener->lines.size() < answers.size(); ++i) {
    scope_->runtime()->get_host()->wait(10);
  }
  EXPECT_EQ(listener->lines, answers);

  // The information cache: setters one-way, getters synchronous.
  cache->set_account_info(test::full_record());
  cache->set_auth_methods({1, 4, 9});
  cache->set_oauth_providers({"google", "apple"});
  // No wait is needed after the setters: the check relies on the child running them before this
  // getter, in the order they were sent.
  const account_info_t back = cache->get_account_info();
  const account_info_t sent = test::full_record();
  EXPECT_EQ(back.state, sent.state);
  EXPECT_EQ(back.flags, sent.flags);
  EXPECT_EQ(back.account_name, sent.account_name);
  EXPECT_EQ(back.surname, sent.surname);
  EXPECT_TRUE(back.token == sent.token);
  EXPECT_EQ(back.organization, sent.organization);
  EXPECT_EQ(back.reserved_text, sent.reserved_text);
  EXPECT_EQ(back.detail_text, sent.detail_text);
  EXPECT_EQ(back.detail_list, sent.detail_list);
  EXPECT_EQ(cache->get_auth_methods(), (auth_methods_t{1, 4, 9}));
  EXPECT_EQ(cache->get_oauth_providers(), (oauth_providers_t{"google", "apple"}));

  // What the service heard, in order, with the null listener noted.
  cache->set_oauth_providers({"heard"});
  // The reset entry ends in a slash because the organisation was empty, and "quit" stands last
  // because it was sent last.
  EXPECT_EQ(cache->get_oauth_providers(),
            (oauth_providers_t{"login:ann", "logout:tok", "info:abc", "reset:ann@example.org/",
                               "register:e@x/pw/F/S/news", "refresh:", "login:nobody:no listener",
                               "quit"}));

  // The plug-in interface of the same object, found by asking the remote side.
  const auto plugin = quiver::query<spine::i_plugin_t>(cache.get());
  ASSERT_TRUE(plugin);
  // Being a proxy shows that the plug-in interface belongs to the child's object and was not
  // answered by something local.
  EXPECT_TRUE(quiver::query<quiver::i_proxy_t>(plugin.get()));
  EXPECT_TRUE(plugin->on_load());
  // False this time because the count is kept in the child's object, and the first call already
  // raised it to 1.
  EXPECT_FALSE(plugin->on_load());
  plugin->on_unload();
  // The stored list is still {"heard"}, so the getter returns the record, with the newest entry at
  // its end.
  EXPECT_EQ(cache->get_oauth_providers().back(), base::string_t("unloaded"));
}

// Checks what a proxy answers about itself while connected, then cuts both proxies off and
// compares two-way calls, one-way calls and queries with the disconnect flag clear and set.
TEST_F(account_ipc_test, proxies_follow_the_query_and_disconnect_rules) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto& service = service_;
  const auto& cache = cache_;
  // Local answers, a refused value face, and a remote "no".
  EXPECT_TRUE(quiver::query<quiver::i_proxy_t>(service.get()));
  // Asking a proxy for its own interface gives back the same pointer, not a second proxy.
  EXPECT_EQ(quiver::query<i_account_service_t>(service.get()).get(), service.get());
  EXPECT_FALSE(quiver::query<quiver::i_marshal_t>(service.get()));
  EXPECT_FALSE(quiver::query<i_account_info_cache_t>(service.get()));
  EXPECT_FALSE(quiver::query<spine::i_value_t>(service.get()));

  // True only for an exception with the disconnected code. No exception, or one with another code,
  // gives false, and an exception of another type passes through and fails the test.
  const auto throws_disconnected = [](auto&& call) {
    try {
      call();
      return false;
    } catch (const quiver::except_t& e) {
      return e.code() == quiver::rc::rpc_e_disconnected;
    }
  };
  quiver::query<quiver::i_proxy_t>(cache.get())->disconnect();
  quiver::query<quiver::i_proxy_t>(service.get())->disconnect();
  // The query for i_proxy_t still works after the disconnect, so a caller can ask about the state
  // of a dead proxy.
  EXPECT_FALSE(quiver::query<quiver::i_proxy_t>(cache.get())->is_connected());
  // Two-way calls always throw.
  EXPECT_TRUE(throws_disconnected([&] { cache->get_account_info(); }));
  EXPECT_TRUE(throws_disconnected([&] { cache->get_auth_methods(); }));
  EXPECT_TRUE(throws_disconnected([&] { cache->get_oauth_providers(); }));
  EXPECT_TRUE(throws_disconnected([&] { service->quit(); }));
  // One-way calls and remote queries drop quietly while the flag is clear...
  cache->set_auth_methods({1});
  // Nothing is compared here: an exception would leave the test body and fail the test, so getting
  // past these lines is the check.
  service->account_login("a", "b", listener_ref_t());
  service->account_refresh_token(listener_ref_t());
  EXPECT_FALSE(quiver::query<spine::i_plugin_t>(cache.get()));
  // ...and throw once it is set.
  scope_->runtime()->set_disconnect_throws(true);
  // The same kinds of call that were dropped above now throw, so the flag alone makes the
  // difference.
  EXPECT_TRUE(throws_disconnected([&] { cache->set_auth_methods({1}); }));
  EXPECT_TRUE(throws_disconnected([&] { service->account_refresh_token(listener_ref_t()); }));
  // A proxy without its channel answers a query with null before the flag counts.
  EXPECT_FALSE(quiver::query<spine::i_plugin_t>(cache.get()));
  // Put back so that the tear-down runs with the flag clear.
  scope_->runtime()->set_disconnect_throws(false);
}

// Calls an object the child does not know, through a reference that is otherwise valid. The caller
// gets default results, the child logs one line for each call, and the real cache is left as it
// was.
TEST_F(account_ipc_test, a_call_to_an_unexported_object_logs_one_line_and_answers_defaults) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto& cache = cache_;
  cache->set_account_info(test::full_record());
  cache->set_auth_methods({1, 2});
  // The same owner, an object word it never exported.
  quiver::object_ref_t ref = quiver::query<quiver::i_proxy_t>(cache.get())->get_object_ref();
  // Flipping bits with a non-zero mask always gives a different object word. The owner stays the
  // same, so the call still reaches the child and fails only there.
  ref.object ^= 0x5a5a0000ull;
  const auto stranger = quiver::query<i_account_info_cache_t>(
      quiver::test::ipc_apartment()->acquire_rpc_stub(ref, true).get());
  // A proxy is made although nothing stands behind it; the mismatch comes to light only when a
  // method is called.
  ASSERT_TRUE(stranger);
  const account_info_t info = stranger->get_account_info();
  EXPECT_EQ(info.state, 0);
  EXPECT_EQ(info.flags, 0u);
  EXPECT_TRUE(info.account_name.empty());
  EXPECT_EQ(info.token.size(), 0u);
  EXPECT_TRUE(info.detail_list.empty());
  EXPECT_TRUE(stranger->get_auth_methods().empty());
  // The real object still answers: its state was not touched.
  EXPECT_EQ(cache->get_auth_methods(), (auth_methods_t{1, 2}));
  // Read after the two-way calls have returned, when the child has already dealt with them.
  const std::string log = child_log();
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    // Moves on by one character after each hit, so find does not return the same place again.
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("Invalid object during invoke of "
                  "account::i_account_info_cache_t::get_account_info"),
            1u)
      << log;
  EXPECT_EQ(count("Invalid object during invoke of "
                  "account::i_account_info_cache_t::get_auth_methods"),
            1u);
  // The total equals the two calls above, so the valid call to the real cache added no line of its
  // own.
  EXPECT_EQ(count("Invalid object during invoke of "), 2u);
}

// Sends a value whose class is registered only in this process through the child and back, which
// works only if the child keeps the bytes it cannot interpret and passes them on.
TEST_F(account_ipc_test, a_value_of_a_class_the_middle_lacks_comes_back_unchanged) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Registered after the child was made, so only this process has the class.
  static quiver::static_class_entry_t<text_notification_t> entry;
  // The registry is given the entry's address, and the entry is static so that it stays valid
  // after this function returns.
  quiver::get_descriptor_registry()->register_class(app::i_app_text_notification_t::interface_id,
                                                    &entry);
  const auto echo = get<i_value_echo_t>(echo_key_);
  ASSERT_TRUE(echo);
  base::auto_acquire_t<text_notification_t> sent(new text_notification_t());
  sent->kind = 7;
  sent->text = "through the middle";
  const value_ref_t back = echo->echo(value_ref_t(sent.get()));
  // Done before the first assertion on the result, because a fatal one would return early and
  // leave the class registered for later tests.
  quiver::get_descriptor_registry()->unregister_class(app::i_app_text_notification_t::interface_id);
  ASSERT_TRUE(back);
  // Rebuilt here as the concrete class, from the bytes the holder kept.
  EXPECT_FALSE(quiver::query<quiver::i_marshal_info_t>(back.get()));
  // The query's own reference ends with this statement; the object stays alive through back.
  auto* made = static_cast<text_notification_t*>(
      quiver::query<app::i_app_text_notification_t>(back.get()).get());
  ASSERT_TRUE(made);
  // A different object from the one sent, so the matching kind and text below must have come from
  // the stream.
  EXPECT_NE(made, sent.get());
  EXPECT_EQ(made->kind, 7u);
  EXPECT_EQ(made->text, base::string_t("through the middle"));
  EXPECT_EQ(back->get_class_ids(), app::i_app_text_notification_t::iids());
}

}  // namespace
}  // namespace account
