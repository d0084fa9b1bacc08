// The plug-in host's interfaces between two processes over a real IPC link:
// a forked child serves test implementations, this process calls them
// through the registered proxies and hears their answers on its own
// callback objects.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/logging/log_file.h"
#include "pluginhost/chat.h"
#include "pluginhost/config_service.h"
#include "pluginhost/dialog.h"
#include "pluginhost/localization.h"
#include "pluginhost/meeting.h"
#include "pluginhost/menu.h"
#include "pluginhost/navigation.h"
#include "pluginhost/register.h"
#include "pluginhost/user_info.h"
#include "pluginhost/version_service.h"
#include "rpc/apartments/ipc_test_util.h"

// A test interface that hands a value back as it came. Outside the
// anonymous namespace: the kit's templates name it.
namespace spine_ipc_test {
using value_ref_t = base::auto_acquire_t<spine::i_value_t>;
class i_echo_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x6563686f00000002ull, 1};
  static constexpr const char interface_name[] = "spine_ipc_test::i_echo_t";
  // Parameter and result are both references, so one call takes the value across the link twice,
  // once in each direction.
  virtual value_ref_t echo(const value_ref_t& value) = 0;
};
using echo_m = quiver::method_t<&i_echo_t::echo, quiver::kind_send,
                                quiver::guid_t{0x6563686f00000002ull, 2}, "echo">;
class echo_proxy_t final : public quiver::proxy_of_t<i_echo_t> {
 public:
  using proxy_of_t::proxy_of_t;
  value_ref_t echo(const value_ref_t& value) override { return call<echo_m>(value); }
};
using echo_kit = quiver::interface_kit_t<echo_proxy_t, echo_m>;

// A newer writer of meeting_join: its parameters carry two fields more.
struct newer_join_params_w {
  // Writes the three known fields first and in their usual order, then a number and a text the
  // ordinary reader does not know. The callback reference follows this block in the request, so
  // the receiver finds it only by skipping what it did not read.
  static void write(quiver::i_stream_writer_t& out, const spine::meeting_join_params_t& v) {
    quiver::write_versioned(out, 5, [&] {
      out.write_string(v.text_1);
      out.write_string(v.text_2);
      out.write_u32(v.value);
      out.write_u64(0x0102030405060708ull);
      out.write_string("from a newer writer");
    });
  }
  // Reading stays with the ordinary reader of the parameters; just the writing side is newer.
  static void read(quiver::i_stream_reader_t& in, spine::meeting_join_params_t& v) { v.read(in); }
};
using newer_join_m =
    quiver::method_t<&spine::i_meeting_t::meeting_join, quiver::kind_post,
                     spine::meeting_m::join::method_id, "meeting_join", newer_join_params_w,
                     quiver::wire_for<spine::meeting_callback_ref_t>>;
// Sends one method for real: meeting_join goes out with the longer parameters, under the method id
// of the ordinary join, so the child dispatches it to its normal meeting_join. The other overrides
// are there because the interface demands them and never touch the link.
class newer_meeting_proxy_t final : public quiver::proxy_of_t<spine::i_meeting_t> {
 public:
  using proxy_of_t::proxy_of_t;
  std::uint64_t meeting_get_id() override { return 0; }
  base::string_t meeting_get_title() override { return {}; }
  void meeting_join(const spine::meeting_join_params_t& params,
                    const spine::meeting_callback_ref_t& callback) override {
    // Same arguments as the ordinary proxy; the difference lies in the wire type named by
    // newer_join_m.
    call<newer_join_m>(params, callback);
  }
  void meeting_leave(const spine::meeting_callback_ref_t&) override {}
  void meeting_show(const spine::meeting_callback_ref_t&) override {}
};
}  // namespace spine_ipc_test

namespace spine {
namespace {

using quiver::guid_t;
using quiver::test::ipc_storage;
using quiver::test::pipe_t;
using spine_ipc_test::echo_kit;
using spine_ipc_test::i_echo_t;

// Takes the length along, so a zero byte inside the text would not cut it short.
std::string text(const base::string_t& s) { return std::string(s.c_str(), s.length()); }

// What the child's objects heard, one line per call, read back through the
// child's configuration service.
struct heard_t {
  // Shared by reference among the child's objects, so calls to different services end up in one
  // list in the order they were carried out.
  std::vector<std::string> lines;
  void add(const std::string& line) { lines.push_back(line); }
};

// One object with two interfaces: the test fetches the configuration service by key and gets the
// remote-desk service from it by a query.
class config_t final : public quiver::object_t<i_config_service_t, i_remote_desk_service_t> {
 public:
  explicit config_t(heard_t& heard) : heard_(heard) {}
  base::string_t config_get(const base::string_t& key) override {
    // The key \"heard\" is the one with a meaning; the rest, such as \"unknown\", get an empty
    // text and leave the record alone.
    if (key != base::string_t("heard")) return {};
    std::string all;
    for (const std::string& line : heard_.lines) all += line + "\n";
    // Emptied with each look, so a test compares just what came in since its previous look.
    heard_.lines.clear();
    return base::string_t(all.c_str());
  }
  void config_set(const std::int32_t& n, const base::string_t& k,
                  const base::string_t& v) override {
    // Number, key and value land in fixed places, so a mix-up in transit shows: -42, \"tq.key\"
    // and an empty value give \"set -42 tq.key=\".
    heard_.add("set " + std::to_string(n) + " " + text(k) + "=" + text(v));
  }
  void remote_connect(const base::string_t& peer, const std::int32_t& n) override {
    heard_.add("connect [" + text(peer) + "] " + std::to_string(n));
  }
  // Makes n entries from the index. For n = 3 that is 100/\"0\"/false, 101/\"1\"/true,
  // 102/\"2\"/false; for 0 the list is empty.
  recent_sessions_t remote_get_recent_sessions(const std::uint32_t& n) override {
    recent_sessions_t out;
    for (std::uint32_t i = 0; i < n; ++i)
      out.push_back({i + 100, base::string_t(std::to_string(i).c_str()), i % 2 == 1});
    return out;
  }

 private:
  heard_t& heard_;
};

// Answers the simple service's id too, as every full service must.
class navigation_t final : public quiver::object_t<i_navigation_service_t> {
 public:
  // The flag decides whether the object admits to the simple service's id; with false it plays a
  // service that forgot to.
  explicit navigation_t(heard_t& heard, bool answers_simple)
      : heard_(heard), answers_simple_(answers_simple) {}
  // The simple id is not in object_t's list of interfaces, so it is handled here before the rest
  // goes to answer. With the flag off it falls through too, and an inherited navigate_to then
  // finds no interface to run on.
  quiver::i_unknown_t* query_interface(const guid_t& id) override {
    if (answers_simple_ && id == i_simple_navigation_service_t::interface_id) {
      return quiver::answer_as<i_simple_navigation_service_t>(this);
    }
    return answer(id);
  }
  void navigate_to(const base::string_t& name) override { heard_.add("to [" + text(name) + "]"); }
  void navigate_back() override { heard_.add("back"); }
  void register_navigation_target(const base::string_t& name,
                                  const navigation_target_ref_t& target) override {
    // A missing target is noted and still stored in the next line, so the list that comes back
    // keeps its empty place.
    heard_.add("target " + text(name) + (target ? "" : " null"));
    targets_.push_back(target);
  }
  // The query is recorded but does not filter: the targets come back complete, in the order of
  // registration.
  navigation_targets_t get_all_navigation_targets(const base::string_t& query) override {
    heard_.add("list " + text(query));
    return targets_;
  }
  // Calls the listener at once with the same name and does not keep it. Nothing is recorded, so
  // this call shows on the caller's side alone.
  void register_listener(const base::string_t& name,
                         const navigation_listener_ref_t& listener) override {
    if (listener) listener->on_navigation_target_registered(name);
  }
  void unregister_listener(const base::string_t& name) override {
    heard_.add("unlisten " + text(name));
  }

 private:
  heard_t& heard_;
  bool answers_simple_;
  navigation_targets_t targets_;
};

class versions_t final : public quiver::object_t<i_version_service_t> {
 public:
  explicit versions_t(heard_t& heard) : heard_(heard) {}
  // Just \"core\" has a version, 9.0.1. Other names get the default version, which is also what a
  // failed call yields, so tests for failure must ask for \"core\".
  version_t version_get_current(const base::string_t& c) override {
    return c == base::string_t("core") ? version_t{9, 0, 1} : version_t{};
  }
  void version_set_current(const base::string_t& c, const version_t& v) override {
    heard_.add("version " + text(c) + " " + std::to_string(v.major) + "." +
               std::to_string(v.minor) + "." + std::to_string(v.patch));
  }
  // The empty name in the middle shows whether an empty text keeps its place in a list.
  component_names_t get_all_components() override { return {"core", "", "ui"}; }

 private:
  heard_t& heard_;
};

class meeting_t final : public quiver::object_t<i_meeting_t> {
 public:
  explicit meeting_t(heard_t& heard) : heard_(heard) {}
  // The largest 64-bit value, so a loss of upper bits or a detour through a narrower type would
  // show.
  std::uint64_t meeting_get_id() override { return 0xffffffffffffffffull; }
  base::string_t meeting_get_title() override { return "standup"; }
  // Recorded before the callback is called, and the answer -1 is fixed. The record proves the
  // parameters arrived, the callback that the argument after them was read as well.
  void meeting_join(const meeting_join_params_t& p, const meeting_callback_ref_t& cb) override {
    heard_.add("join " + text(p.text_1) + "/" + text(p.text_2) + "/" + std::to_string(p.value));
    if (cb) cb->meeting_join_callback(-1);
  }
  // Records whether a callback came and does not call it, so a leave is never answered.
  void meeting_leave(const meeting_callback_ref_t& cb) override {
    heard_.add(cb ? "leave" : "leave null");
  }
  void meeting_show(const meeting_callback_ref_t& cb) override {
    if (cb) cb->meeting_show_callback(-3);
  }

 private:
  heard_t& heard_;
};

// Holds one meeting for its whole life and hands that same one out with each create, so the
// reference stays valid however many callers drop theirs.
class meetings_t final : public quiver::object_t<i_meeting_service_t> {
 public:
  explicit meetings_t(heard_t& heard) : heard_(heard), meeting_(new meeting_t(heard)) {}
  void meeting_create(const meeting_create_params_t& p,
                      const meeting_service_callback_ref_t& cb) override {
    heard_.add("create " + text(p.text_3) + " " + std::to_string(p.value));
    // Passes the meeting's reference to the other process, where it arrives as a proxy.
    if (cb) cb->meeting_create_callback(-7, meeting_);
  }
  void meeting_get(const std::uint64_t& id, const meeting_service_callback_ref_t& cb) override {
    // The id comes back as the code, cut to 32 bits: 0xfffffffe becomes -2. The empty reference
    // shows that a null interface survives a callback.
    if (cb) cb->meeting_get_callback(static_cast<std::int32_t>(id), meeting_ref_t());
  }

 private:
  heard_t& heard_;
  meeting_ref_t meeting_;
};

class widget_t final : public quiver::object_t<i_chat_widget_t> {
 public:
  layout_t chat_widget_get_layout() override { return 0xffffffffffffffffull; }
  // True for channel 5 and false otherwise, so the test sees both values of a returned bool.
  bool chat_widget_set_channel(const chat_channel_t& channel) override { return channel.id == 5; }
};

// Has no access to the record of heard calls; what it receives is visible through return values
// and callbacks alone.
class chat_t final : public quiver::object_t<i_chat_service_t> {
 public:
  void chat_reconnect_server(const chat_callback_ref_t& cb) override {
    if (cb) cb->chat_callback_reconnect(-2);
  }
  void chat_create_channel(const chat_create_channel_params_t& p,
                           const chat_callback_ref_t& cb) override {
    // The length of the name serves as channel id, which proves the text arrived: \"four\" gives
    // channel 4, with code 1.
    if (cb) cb->chat_callback_created_channel({p.name.length()}, 1);
  }
  void chat_join_channel(const chat_join_channel_params_t& p,
                         const chat_callback_ref_t& cb) override {
    // The channel's id returns as the code, so the nested id has to survive the way in.
    if (cb) cb->chat_callback_joined_channel(static_cast<std::int32_t>(p.channel.id));
  }
  void chat_update_server_settings(const chat_server_settings_t& s) override { settings_ = s; }
  // The server id is ignored: the answer is whatever the last update stored, or the default
  // settings before one.
  chat_server_settings_t get_server_settings(const std::uint64_t&) override { return settings_; }
  chat_server_role_t get_current_server_role(const std::uint64_t& id) override { return {id, 4}; }
  chat_widget_ref_t chat_create_widget() override { return chat_widget_ref_t(new widget_t()); }
  std::int32_t chat_open_create_chats_dialog() override { return -11; }
  std::int32_t chat_open_create_community_dialog() override { return 12; }

 private:
  chat_server_settings_t settings_;
};

class user_info_service_t final : public quiver::object_t<i_user_info_service_t> {
 public:
  void user_info_register(const base::string_t& t, const base::auto_blob_t& data,
                          const user_info_callback_ref_t& cb) override {
    user_info_t info;
    info.text_1 = t;
    info.data = data;
    // Sends text and bytes back in one struct. The number is not set here, so it keeps its
    // default.
    if (cb) cb->user_info_callback_register(info, -9);
  }
  void user_info_get(const user_info_callback_ref_t& cb) override {
    // Answers with default info and code 4, while the overload with a number uses code 5, so the
    // code tells which overload the call reached.
    if (cb) cb->user_info_callback_receive(user_info_t{}, 4);
  }
  void user_info_get(const std::uint64_t& number, const user_info_callback_ref_t& cb) override {
    user_info_t info;
    info.number = number;
    if (cb) cb->user_info_callback_receive(info, 5);
  }
  void user_info_update(const user_info_t& info) override { latest_ = info; }
  // Gives the callback the info stored by the last user_info_update. The update itself answers
  // nothing, and this is how the test sees that its fields arrived.
  void user_info_remove_callback(const user_info_callback_ref_t& cb) override {
    if (cb) cb->user_info_callback_update(latest_);
  }

 private:
  user_info_t latest_;
};

// Four services in one object: the test gets the first by its key and the toast, dialog and menu
// services from it by queries.
class localization_t final : public quiver::object_t<i_localization_service_t, i_toast_service_t,
                                                     i_dialog_service_t, i_menu_service_t> {
 public:
  explicit localization_t(heard_t& heard) : heard_(heard) {}
  // The provider is not among object_t's interfaces, so its id is answered here. The cast names
  // the localization service as the base the provider's pointer is taken from, leading both ids to
  // the same tq_loc.
  quiver::i_unknown_t* query_interface(const guid_t& id) override {
    if (id == i_localization_provider_t::interface_id) {
      return quiver::answer_as<i_localization_provider_t>(
          static_cast<i_localization_service_t*>(this));
    }
    return answer(id);
  }
  base::string_t tq_loc(const base::string_t& t) override {
    return base::string_t(("loc:" + text(t)).c_str());
  }
  void localization_register_provider(const localization_provider_ref_t& p,
                                      const base::string_t& t) override {
    heard_.add("provider " + text(t) + (p ? "" : " null"));
  }
  void localization_unregister_provider(const base::string_t& t) override {
    heard_.add("unprovider " + text(t));
  }
  void add_toast(const std::uint64_t& n, const std::int32_t& v) override {
    heard_.add("toast " + std::to_string(n) + " " + std::to_string(v));
  }
  void remove_toast(const std::uint64_t& n) override { heard_.add("untoast " + std::to_string(n)); }
  void show_dialog(const dialog_ref_t& d) override { heard_.add(d ? "dialog" : "dialog null"); }
  void close_dialog() override { heard_.add("close"); }
  void show_message_dialog(const base::string_t& a, const base::string_t& b) override {
    heard_.add("message [" + text(a) + "][" + text(b) + "]");
  }
  void register_menu_entry(const base::string_t& name, const menu_entry_ref_t& entry) override {
    // An empty entry is stored like another, so it comes back in its place.
    entries_.push_back(entry);
    heard_.add("entry " + text(name));
  }
  // Ignores the name and returns what was registered under whatever name.
  menu_entries_t get_menu_entries(const base::string_t&) override { return entries_; }

 private:
  heard_t& heard_;
  menu_entries_t entries_;
};

class echo_t final : public quiver::object_t<i_echo_t> {
 public:
  explicit echo_t(heard_t& heard) : heard_(heard) {}
  spine_ipc_test::value_ref_t echo(const spine_ipc_test::value_ref_t& value) override {
    // This process keeps the value in the holder of its first id.
    const bool derived = static_cast<bool>(quiver::query<i_derived_value_t>(value.get())) &&
                         static_cast<bool>(quiver::query<quiver::i_marshal_info_t>(value.get()));
    // Both queries have to succeed: the object must offer the derived interface and the
    // marshalling one. A value rebuilt as something lesser would be reported here instead of
    // failing silently on the way back.
    heard_.add(derived ? "derived holder" : "not a derived holder");
    // Returns the received object itself, so the bytes sent back are those this process's holder
    // kept.
    return value;
  }

 private:
  heard_t& heard_;
};

// This side's callbacks and objects, which the child calls back.
struct answers_t {
  std::vector<std::string> lines;
};

// Serves as navigation target and as menu entry, so the test can register one object with two
// services.
class target_t final : public quiver::object_t<i_navigation_target_t, i_menu_entry_t> {
 public:
  explicit target_t(layout_t layout) : layout_(layout) {}
  layout_t navigation_target_get_layout() override { return layout_; }
  void navigate_from() override {}
  void menu_entry_invoke() override {}
  base::string_t get_title() override { return "title"; }
  base::auto_blob_t get_icon() override { return {}; }
  base::string_t get_hint() override { return {}; }

 private:
  layout_t layout_;
};

// One object receives the answers of several services, and thus one list holds them in the order
// of arrival. With separate objects the order between services would be lost.
class callbacks_t final
    : public quiver::object_t<i_meeting_callback_t, i_meeting_service_callback_t,
                              i_chat_service_callback_t, i_user_info_service_callback_t,
                              i_navigation_service_listener_t> {
 public:
  explicit callbacks_t(answers_t& a) : a_(a) {}
  void meeting_join_callback(const std::int32_t& c) override { add("joined", c); }
  void meeting_leave_callback(const std::int32_t& c) override { add("left", c); }
  void meeting_show_callback(const std::int32_t& c) override { add("shown", c); }
  // Keeps the received meeting beyond the call, since the test goes on to use it through its
  // proxy.
  void meeting_create_callback(const std::int32_t& c, const meeting_ref_t& m) override {
    add("created", c);
    meeting = m;
  }
  void meeting_get_callback(const std::int32_t& c, const meeting_ref_t& m) override {
    add(m ? "got" : "got null", c);
  }
  void chat_callback_reconnect(const std::int32_t& c) override { add("reconnected", c); }
  void chat_callback_created_channel(const chat_channel_t& ch, const std::int32_t& c) override {
    add("channel " + std::to_string(ch.id), c);
  }
  void chat_callback_joined_channel(const std::int32_t& c) override { add("joined channel", c); }
  void user_info_callback_register(const user_info_t& info, const std::int32_t& c) override {
    // Gives the size of the blob instead of its contents: \"abc\" under the text \"me\" with code
    // -9 becomes \"registered me 3 -9\".
    add("registered " + text(info.text_1) + " " + std::to_string(info.data.size()), c);
  }
  void user_info_callback_receive(const user_info_t& info, const std::int32_t& c) override {
    add("received " + std::to_string(info.number), c);
  }
  void user_info_callback_update(const user_info_t& info) override {
    // This callback has no code, so the info's own value takes that place in the line.
    add("updated " + text(info.text_3) + " " + text(info.pair.text_2), info.value);
  }
  void on_navigation_target_registered(const base::string_t& name) override {
    // Here too there is no code; the 0 fills the place that add expects.
    add("listening " + text(name), 0);
  }
  meeting_ref_t meeting;

 private:
  void add(const std::string& what, std::int32_t code) {
    a_.lines.push_back(what + " " + std::to_string(code));
  }
  // A reference to the test's list, which must therefore outlive this object.
  answers_t& a_;
};

// Starts a child that publishes one object per key and fetches those objects here as proxies. Keys
// and factories are set up before the fork so both processes have the same ones.
class spine_ipc_test_t : public quiver::test::ipc_fixture_t {
 protected:
  void SetUp() override {
    ipc_fixture_t::SetUp();
    register_factories();
    quiver::register_interface<echo_kit>();
    // Chosen before the spawn, because the child writes to this path and the parent reads it
    // later.
    child_log_ = (root_ / "child.trace").string();
    // Random keys, drawn before the fork: the child inherits them, so an index names the same
    // object on both sides without a message between them.
    for (guid_t& key : keys_) key = guid_t::random();
    // The body runs in the child; objects created in it do not exist in this process.
    spawn(out_, [&] {
      base::install_log_file(false);
      base::set_log_path(base::string_t(child_log_.c_str()));
      heard_t* heard = new heard_t();  // lives as long as the child
      auto* config = new config_t(*heard);
      // The object has more than one interface base, so the cast picks the pointer that belongs to
      // the id given beside it.
      publish(0, i_config_service_t::interface_id, static_cast<i_config_service_t*>(config));
      // Key 1 is the service that also answers the simple id; key 2 is the same class refusing it.
      publish(1, i_navigation_service_t::interface_id,
              static_cast<i_navigation_service_t*>(new navigation_t(*heard, true)));
      publish(2, i_navigation_service_t::interface_id,
              static_cast<i_navigation_service_t*>(new navigation_t(*heard, false)));
      publish(3, i_version_service_t::interface_id,
              static_cast<i_version_service_t*>(new versions_t(*heard)));
      publish(4, i_meeting_service_t::interface_id,
              static_cast<i_meeting_service_t*>(new meetings_t(*heard)));
      publish(5, i_chat_service_t::interface_id, static_cast<i_chat_service_t*>(new chat_t()));
      publish(6, i_user_info_service_t::interface_id,
              static_cast<i_user_info_service_t*>(new user_info_service_t()));
      publish(7, i_localization_service_t::interface_id,
              static_cast<i_localization_service_t*>(new localization_t(*heard)));
      publish(8, i_echo_t::interface_id, static_cast<i_echo_t*>(new echo_t(*heard)));
    });
    // Entered after the spawn, so the child does not start with a copy of this runtime scope.
    scope_.emplace(quiver::flag_interproc);
    config_ = get<i_config_service_t>(0);
    // heard() goes through this proxy, so without it no test can look at what the child received.
    ASSERT_TRUE(config_);
  }
  void TearDown() override {
    // The proxy was obtained within the runtime scope, so it is given up first, then the scope,
    // then the base fixture's own things.
    config_.reset();
    scope_.reset();
    ipc_fixture_t::TearDown();
  }
  // Called in the child. The index must lie within keys_, that is 0 to 8.
  void publish(int i, const guid_t& iid, quiver::i_unknown_t* object) {
    ipc_storage()->set_object(keys_[i], iid, object);
  }
  template <class I>
  base::auto_acquire_t<I> get(int i) {
    // The reference returned by get_object is a temporary; it lasts until the end of the
    // statement, long enough for query to take its own. Without the interface the result is empty,
    // which callers check.
    return quiver::query<I>(ipc_storage()->get_object(keys_[i]).get());
  }
  // What the child heard since the last look; a two-way call, so every
  // post made before it has been carried out.
  std::string heard() { return text(config_->config_get("heard")); }
  // Waits for this side's callbacks.
  void wait_for(const answers_t& answers, std::size_t n) {
    // Gives up after 500 rounds and reports nothing itself; a missing answer shows in the
    // comparison that follows. More lines than n do not stop or fail it either.
    for (int i = 0; i < 500 && answers.lines.size() < n; ++i) {
      scope_->runtime()->get_host()->wait(10);
    }
  }
  // Reads the file afresh with each call. The result is a snapshot, so a caller first makes a
  // two-way call to be sure its posts have been handled.
  std::string child_log() const {
    std::ifstream in(child_log_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // One key for each of the nine published objects.
  guid_t keys_[9];
  std::string child_log_;
  pipe_t out_;
  std::optional<quiver::runtime_scope_t> scope_;
  base::auto_acquire_t<i_config_service_t> config_;
};

TEST_F(spine_ipc_test_t, one_way_and_two_way_calls_carry_their_arguments) {
  // Two-way with texts and numbers in their orders.
  config_->config_set(-42, "tq.key", "");
  EXPECT_TRUE(config_->config_get("unknown").empty());
  const auto desk = quiver::query<i_remote_desk_service_t>(config_.get());
  ASSERT_TRUE(desk);
  // An empty text and a negative number, posted. The heard() below waits until it has been carried
  // out.
  desk->remote_connect("", -1);
  EXPECT_EQ(heard(), "set -42 tq.key=\nconnect [] -1\n");

  // navigate_to through the full and the simple proxy: one call, one invoker.
  const auto nav = get<i_navigation_service_t>(1);
  ASSERT_TRUE(nav);
  const auto simple = quiver::query<i_simple_navigation_service_t>(nav.get());
  ASSERT_TRUE(simple);
  // Equal addresses show that the query answered with the same proxy, not a second one for the
  // simple interface.
  EXPECT_EQ(static_cast<void*>(simple.get()), static_cast<void*>(nav.get()));
  nav->navigate_to("home");
  simple->navigate_to("");
  nav->navigate_back();
  nav->unregister_listener("nobody");
  EXPECT_EQ(heard(), "to [home]\nto []\nback\nunlisten nobody\n");

  // A full service that does not answer the simple id hears no navigate_to.
  const auto stubborn = get<i_navigation_service_t>(2);
  ASSERT_TRUE(stubborn);
  // navigate_to travels under the simple interface's id, which this object refuses, so it is
  // dropped; the posted navigate_back after it still gets through.
  stubborn->navigate_to("lost");
  stubborn->navigate_back();
  EXPECT_EQ(heard(), "back\n");

  // The localization service answers tq_loc from its own slot and as a provider.
  const auto loc = get<i_localization_service_t>(7);
  ASSERT_TRUE(loc);
  EXPECT_EQ(text(loc->tq_loc("hello")), "loc:hello");
  // Asks for the same object under its parent interface; the prefix \"loc:\" shows that both ways
  // end in one method.
  const auto as_provider = quiver::query<i_localization_provider_t>(loc.get());
  ASSERT_TRUE(as_provider);
  EXPECT_EQ(text(as_provider->tq_loc("")), "loc:");
  loc->localization_register_provider({}, "de");
  loc->localization_unregister_provider("de");
  const auto toast = quiver::query<i_toast_service_t>(loc.get());
  const auto dialogs = quiver::query<i_dialog_service_t>(loc.get());
  ASSERT_TRUE(toast && dialogs);
  // The largest 64-bit number together with a negative 32-bit one tests width and sign in one
  // call.
  toast->add_toast(0xffffffffffffffffull, -2);
  toast->remove_toast(0xffffffffffffffffull);
  dialogs->show_dialog({});
  dialogs->close_dialog();
  dialogs->show_message_dialog("", "two");
  EXPECT_EQ(heard(),
            "provider de null\nunprovider de\ntoast 18446744073709551615 -2\n"
            "untoast 18446744073709551615\ndialog null\nclose\nmessage [][two]\n");

  // A versioned struct both ways.
  const auto versions = get<i_version_service_t>(3);
  ASSERT_TRUE(versions);
  EXPECT_EQ(versions->version_get_current("core"), (version_t{9, 0, 1}));
  // The empty name is no component, so the default version is the true answer here and not a sign
  // of a failed call.
  EXPECT_EQ(versions->version_get_current(""), version_t{});
  versions->version_set_current("ui", {1, 2, 3});
  EXPECT_EQ(heard(), "version ui 1.2.3\n");
}

TEST_F(spine_ipc_test_t, lists_and_interface_references_keep_their_order) {
  const auto desk = quiver::query<i_remote_desk_service_t>(config_.get());
  ASSERT_TRUE(desk);
  EXPECT_TRUE(desk->remote_get_recent_sessions(0).empty());
  // The alternating flag and the rising ids would reveal swapped or shifted entries.
  EXPECT_EQ(desk->remote_get_recent_sessions(3),
            (recent_sessions_t{{100, "0", false}, {101, "1", true}, {102, "2", false}}));
  const auto versions = get<i_version_service_t>(3);
  EXPECT_EQ(versions->get_all_components(), (component_names_t{"core", "", "ui"}));

  // This side's objects go over by reference and come back as themselves.
  const auto nav = get<i_navigation_service_t>(1);
  ASSERT_TRUE(nav);
  EXPECT_TRUE(nav->get_all_navigation_targets("").empty());
  // Held here for the whole test, so the addresses can be compared once the references have been
  // to the child and back.
  base::auto_acquire_t<target_t> a(new target_t(1)), b(new target_t(0xffffffffffffffffull));
  nav->register_navigation_target("a", navigation_target_ref_t(a.get()));
  nav->register_navigation_target("none", {});
  nav->register_navigation_target("b", navigation_target_ref_t(b.get()));
  const navigation_targets_t targets = nav->get_all_navigation_targets("all");
  ASSERT_EQ(targets.size(), 3u);
  // A reference that returns to its own process is resolved to the original object, so this is a
  // comparison of addresses, not of contents.
  EXPECT_EQ(static_cast<void*>(targets[0].get()), static_cast<void*>(a.get()));
  EXPECT_FALSE(targets[1]);
  EXPECT_EQ(targets[2]->navigation_target_get_layout(), 0xffffffffffffffffull);
  EXPECT_EQ(heard(), "list \ntarget a\ntarget none null\ntarget b\nlist all\n");

  const auto menus = quiver::query<i_menu_service_t>(get<i_localization_service_t>(7).get());
  ASSERT_TRUE(menus);
  // The object already registered as target \"b\" goes over again under its other interface.
  menus->register_menu_entry("file", menu_entry_ref_t(b.get()));
  menus->register_menu_entry("file", {});
  const menu_entries_t entries = menus->get_menu_entries("file");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(text(entries[0]->get_title()), "title");
  EXPECT_FALSE(entries[1]);

  // The child's objects come here as proxies: a widget, a meeting.
  const auto chat = get<i_chat_service_t>(5);
  ASSERT_TRUE(chat);
  const chat_widget_ref_t widget = chat->chat_create_widget();
  ASSERT_TRUE(widget);
  // Offering i_proxy_t tells a proxy from a local object: the widget itself stayed in the child.
  EXPECT_TRUE(quiver::query<quiver::i_proxy_t>(widget.get()));
  EXPECT_EQ(widget->chat_widget_get_layout(), 0xffffffffffffffffull);
  EXPECT_TRUE(widget->chat_widget_set_channel({5}));
  EXPECT_FALSE(widget->chat_widget_set_channel({6}));
  chat->chat_update_server_settings({1, 2, 3, 4, 5, 6});
  // The update before it is a post, and this send comes after it to the same object, so the new
  // settings are already in place.
  EXPECT_EQ(chat->get_server_settings(1), (chat_server_settings_t{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(chat->get_current_server_role(77), (chat_server_role_t{77, 4}));
  EXPECT_EQ(chat->chat_open_create_chats_dialog(), -11);
  EXPECT_EQ(chat->chat_open_create_community_dialog(), 12);

  // Posted requests answer on this side's callbacks.
  answers_t answers;
  // Declared after the list it writes to, so it is released first.
  base::auto_acquire_t<callbacks_t> cb(new callbacks_t(answers));
  chat->chat_reconnect_server(chat_callback_ref_t(cb.get()));
  chat->chat_create_channel({"four"}, chat_callback_ref_t(cb.get()));
  chat->chat_join_channel({{5}}, chat_callback_ref_t(cb.get()));
  const auto meetings = get<i_meeting_service_t>(4);
  ASSERT_TRUE(meetings);
  meetings->meeting_create({"", "", "t3", 0}, meeting_service_callback_ref_t(cb.get()));
  // Becomes code -2 in the child, which answers with an empty meeting.
  meetings->meeting_get(0xfffffffeull, meeting_service_callback_ref_t(cb.get()));
  const auto users = get<i_user_info_service_t>(6);
  ASSERT_TRUE(users);
  users->user_info_register("me", base::auto_blob_t("abc", 3), user_info_callback_ref_t(cb.get()));
  users->user_info_get(user_info_callback_ref_t(cb.get()));
  users->user_info_get(0xffffffffffffffffull, user_info_callback_ref_t(cb.get()));
  user_info_t info;
  info.text_3 = "z";
  info.pair.text_2 = "q";
  info.value = -8;
  users->user_info_update(info);
  users->user_info_remove_callback(user_info_callback_ref_t(cb.get()));
  nav->register_listener("ears", navigation_listener_ref_t(cb.get()));
  // Ten answers from four services in the order of the requests. The comparison is exact, so it
  // also tests that posts overtake each other in neither direction.
  const std::vector<std::string> expected{
      "reconnected -2", "channel 4 1",        "joined channel 5", "created -7",
      "got null -2",    "registered me 3 -9", "received 0 4",     "received 18446744073709551615 5",
      "updated z q -8", "listening ears 0"};
  wait_for(answers, expected.size());
  EXPECT_EQ(answers.lines, expected);

  // The meeting the child made, reached here through its proxy.
  ASSERT_TRUE(cb->meeting);
  EXPECT_EQ(cb->meeting->meeting_get_id(), 0xffffffffffffffffull);
  EXPECT_EQ(text(cb->meeting->meeting_get_title()), "standup");
  // No callback, so nothing is added to the answers; the child's record gets \"leave null\".
  cb->meeting->meeting_leave({});
  cb->meeting->meeting_show(meeting_callback_ref_t(cb.get()));
  // One more than before: the show's answer is the eleventh line, and back() is read after it has
  // had time to arrive.
  wait_for(answers, expected.size() + 1);
  EXPECT_EQ(answers.lines.back(), "shown -3");

  // A newer writer's longer parameters: the known fields, then the callback.
  const auto control = quiver::query<quiver::i_proxy_t>(cb->meeting.get());
  ASSERT_TRUE(control);
  base::auto_acquire_t<spine_ipc_test::newer_meeting_proxy_t> newer(
      new spine_ipc_test::newer_meeting_proxy_t(control->get_channel().get(),
                                                control->get_object_ref()));
  newer->meeting_join({"x", "y", 77}, meeting_callback_ref_t(cb.get()));
  wait_for(answers, expected.size() + 2);
  // The callback was sent behind the two unknown fields, so its answer proves the reader found the
  // end of the longer parameters.
  EXPECT_EQ(answers.lines.back(), "joined -1");
  // Collects what was recorded since the last look. Meeting get and show are absent because the
  // child does not record them.
  EXPECT_EQ(heard(), "entry file\nentry file\ncreate t3 0\nleave null\njoin x/y/77\n");
}

TEST_F(spine_ipc_test_t, a_derived_value_arrives_as_its_holder_and_returns_unchanged) {
  const auto echo = get<i_echo_t>(8);
  ASSERT_TRUE(echo);
  base::auto_acquire_t<derived_value_holder_t> sent(new derived_value_holder_t());
  sent->set_class_ids(i_derived_value_t::iids());
  // The explicit length is needed, since the first byte is zero and would end a plain text at
  // once.
  const base::auto_blob_t data("\x00\x01\x02\x03", 4);
  // Set before unmarshal, which is given the reader but no length.
  sent->set_size(data.size());
  quiver::net_stream_reader_t r(data);
  sent->unmarshal(r);
  const spine_ipc_test::value_ref_t back =
      echo->echo(spine_ipc_test::value_ref_t(static_cast<i_derived_value_t*>(sent.get())));
  ASSERT_TRUE(back);
  // Unlike the navigation targets above, a value travels by its contents: what returns is a new
  // object with the same data.
  EXPECT_NE(static_cast<void*>(back.get()), static_cast<void*>(sent.get()));
  EXPECT_EQ(back->get_class_ids(), i_derived_value_t::iids());
  EXPECT_TRUE(quiver::query<i_derived_value_t>(back.get()));
  // The query's own reference ends with this statement; the raw pointer stays usable because back
  // still holds the object. A failed query gives null, which the next check catches.
  auto* holder = static_cast<derived_value_holder_t*>(
      quiver::query<quiver::i_marshal_info_t>(back.get()).get());
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->payload(), data);
  EXPECT_EQ(heard(), "derived holder\n");
}

TEST_F(spine_ipc_test_t, a_call_to_an_object_without_the_interface_logs_and_answers_defaults) {
  const auto versions = get<i_version_service_t>(3);
  ASSERT_TRUE(versions);
  quiver::object_ref_t ref = quiver::query<quiver::i_proxy_t>(versions.get())->get_object_ref();
  // Changes the copy alone, so the proxy the reference was taken from keeps working.
  ref.object ^= 0x5a5a0000ull;  // a word its owner never exported
  const auto stranger = quiver::query<i_version_service_t>(
      quiver::test::ipc_apartment()->acquire_rpc_stub(ref, true).get());
  ASSERT_TRUE(stranger);
  // The real object would say 9.0.1, so the default shows the call reached no object and still
  // returned.
  EXPECT_EQ(stranger->version_get_current("core"), version_t{});
  EXPECT_TRUE(stranger->get_all_components().empty());
  // A post has no result to fall back on; its failure shows in the child's log alone.
  stranger->version_set_current("core", {1, 1, 1});
  // The real object is untouched and still answers.
  EXPECT_EQ(versions->version_get_current("core"), (version_t{9, 0, 1}));
  // Empty, because the version set above never reached an object. Being two-way, it also makes
  // sure that post was handled before the log is read.
  EXPECT_EQ(heard(), "");
  const std::string log = child_log();
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    // Searching on from at + 1 moves past each hit, so the loop ends once find has no more.
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(
      count("Invalid object during invoke of spine::i_version_service_t::version_get_current"), 1u)
      << log;
  EXPECT_EQ(count("Invalid object during invoke of spine::i_simple_navigation_service_t"), 0u);
  // One line for each call on the stranger: two sends and one post. The calls on the real object
  // add none.
  EXPECT_EQ(count("Invalid object during invoke of "), 3u);
}

TEST_F(spine_ipc_test_t, an_inherited_call_to_a_service_without_the_parent_id_logs_its_line) {
  const auto stubborn = get<i_navigation_service_t>(2);
  ASSERT_TRUE(stubborn);
  stubborn->navigate_to("lost");
  // Has to come before the log is read: it waits until the posted navigate_to has been dealt with.
  EXPECT_EQ(heard(), "");
  // The line names the simple service although the call was made on the full one, because the
  // inherited method belongs to the parent interface.
  EXPECT_NE(
      child_log().find(
          "Invalid object during invoke of spine::i_simple_navigation_service_t::navigate_to"),
      std::string::npos);
}

}  // namespace
}  // namespace spine
