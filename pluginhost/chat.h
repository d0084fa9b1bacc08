/*
 * Declares the chat interfaces together with what carries them between processes: an alias binds
 * each method to a guid, a name and the kind send or post, a proxy forwards each override through
 * its alias, and a kit joins a proxy with its aliases. Requests that take a callback are posted
 * and do not wait for an outcome; the callee reports it later on the caller's callback object, by
 * posts as well. Getters, the widget maker and the dialog openers are sends, so the caller waits
 * for the answer. A new method needs an entry in interface, alias, proxy and kit.
 */
#pragma once
// A chat service with servers, channels and communities (not the chat of a
// session), its callback for the outcome of posted requests, and the chat
// widget it makes.

#include <cstdint>

#include "pluginhost/records.h"
#include "rpc/kit/kit.h"

namespace spine {

// Implemented where the widget lives and reached from another process through chat_widget_proxy_t.
// Both methods are two-way, so the layout and the bool are the callee's own answers.
class i_chat_widget_t : public quiver::i_unknown_t {
 public:
  // Queries and publishing look an interface up by this id, so both ends of a link must agree on
  // it; the same holds for the ids of the other interfaces below.
  static constexpr quiver::guid_t interface_id{0x73e86c7ce2435f67ull, 0x8e171e272e2fe0f8ull};
  static constexpr const char interface_name[] = "spine::i_chat_widget_t";
  virtual layout_t chat_widget_get_layout() = 0;
  virtual bool chat_widget_set_channel(const chat_channel_t& channel) = 0;
};
using chat_widget_ref_t = base::auto_acquire_t<i_chat_widget_t>;

// The answering direction of the service: the requester implements it and passes a reference along
// with the request. The methods carry no request number, so a caller with several requests under
// way must tell them apart by their order or by separate callback objects.
class i_chat_service_callback_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xf3e5f15d12e374e3ull, 0x603f22b488149749ull};
  static constexpr const char interface_name[] = "spine::i_chat_service_callback_t";
  virtual void chat_callback_reconnect(const std::int32_t& code) = 0;
  // The channel and the code arrive in one call, so the receiver never sees one without the other.
  // The code is handed on as a signed number and not interpreted here.
  virtual void chat_callback_created_channel(const chat_channel_t& channel,
                                             const std::int32_t& code) = 0;
  virtual void chat_callback_joined_channel(const std::int32_t& code) = 0;
};
using chat_callback_ref_t = base::auto_acquire_t<i_chat_service_callback_t>;

// The first four methods are posts and return nothing; the other five are sends with a result.
// Changing a method from one kind to the other changes whether its caller waits.
class i_chat_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x34be02146c01439full, 0xb200c1c2ba229582ull};
  static constexpr const char interface_name[] = "spine::i_chat_service_t";
  // The signature does not rule out an empty callback reference, so an implementation has to test
  // it before calling back.
  virtual void chat_reconnect_server(const chat_callback_ref_t& callback) = 0;
  virtual void chat_create_channel(const chat_create_channel_params_t& params,
                                   const chat_callback_ref_t& callback) = 0;
  virtual void chat_join_channel(const chat_join_channel_params_t& params,
                                 const chat_callback_ref_t& callback) = 0;
  // Posted without a callback, so the caller gets no word of the outcome; to see the effect it has
  // to ask get_server_settings afterwards.
  virtual void chat_update_server_settings(const chat_server_settings_t& settings) = 0;
  // The settings come back by value: changing the returned copy has no effect on the service until
  // it is sent with chat_update_server_settings.
  virtual chat_server_settings_t get_server_settings(const std::uint64_t& server_id) = 0;
  virtual chat_server_role_t get_current_server_role(const std::uint64_t& server_id) = 0;
  // The answer is an interface reference. Across processes the caller holds a proxy, and calls on
  // it go back to the widget in the callee's process.
  virtual chat_widget_ref_t chat_create_widget() = 0;
  virtual std::int32_t chat_open_create_chats_dialog() = 0;
  virtual std::int32_t chat_open_create_community_dialog() = 0;
};

namespace chat_m {
using quiver::guid_t;
using quiver::kind_post;
using quiver::kind_send;
using quiver::method_t;
using get_layout =
    method_t<&i_chat_widget_t::chat_widget_get_layout, kind_send,
             guid_t{0x8ed5a124de9329aeull, 0x2eb7d4b4c76947b7ull}, "chat_widget_get_layout">;
using set_channel =
    method_t<&i_chat_widget_t::chat_widget_set_channel, kind_send,
             guid_t{0xfb6c4cba218f21d8ull, 0xdb96f39ee2f2ce7aull}, "chat_widget_set_channel">;
using reconnect =
    method_t<&i_chat_service_t::chat_reconnect_server, kind_post,
             guid_t{0xaca721c0cd1ab056ull, 0x3a32857c0a08c6a1ull}, "chat_reconnect_server">;
using create_channel =
    method_t<&i_chat_service_t::chat_create_channel, kind_post,
             guid_t{0xda28200f69e03494ull, 0x49c2bc381224c9ccull}, "chat_create_channel">;
using join_channel =
    method_t<&i_chat_service_t::chat_join_channel, kind_post,
             guid_t{0xe5bddf580f0e0f14ull, 0xbfa71189f8257037ull}, "chat_join_channel">;
using update_settings =
    method_t<&i_chat_service_t::chat_update_server_settings, kind_post,
             guid_t{0x0a6ce9a0397677beull, 0xa39570c8103bd371ull}, "chat_update_server_settings">;
using get_settings =
    method_t<&i_chat_service_t::get_server_settings, kind_send,
             guid_t{0xc6a29dc14ad78045ull, 0x376e7124aed168a6ull}, "get_server_settings">;
using get_role =
    method_t<&i_chat_service_t::get_current_server_role, kind_send,
             guid_t{0x379b9d0fbac0a056ull, 0x312ca4c00312e2eaull}, "get_current_server_role">;
using create_widget =
    method_t<&i_chat_service_t::chat_create_widget, kind_send,
             guid_t{0x3def0bcd1816db07ull, 0x860f54fe766c3628ull}, "chat_create_widget">;
using chats_dialog =
    method_t<&i_chat_service_t::chat_open_create_chats_dialog, kind_send,
             guid_t{0xb4a233494774045dull, 0xf31eb4cd964c21e2ull}, "chat_open_create_chats_dialog">;
using community_dialog = method_t<&i_chat_service_t::chat_open_create_community_dialog, kind_send,
                                  guid_t{0xfd9c8a289cf6c213ull, 0x8ae2fbbc40d0d86bull},
                                  "chat_open_create_community_dialog">;
using on_reconnect =
    method_t<&i_chat_service_callback_t::chat_callback_reconnect, kind_post,
             guid_t{0x5b3244af275ca8ceull, 0xba4cf99e186518e4ull}, "chat_callback_reconnect">;
using on_created =
    method_t<&i_chat_service_callback_t::chat_callback_created_channel, kind_post,
             guid_t{0x0a09be161d9bb45bull, 0x3b903a962901cd50ull}, "chat_callback_created_channel">;
using on_joined =
    method_t<&i_chat_service_callback_t::chat_callback_joined_channel, kind_post,
             guid_t{0x633f472001a40a76ull, 0x4709fa3bfb6f866bull}, "chat_callback_joined_channel">;
}  // namespace chat_m

// Adds no state to its base, so a layout asked for twice is fetched twice.
class chat_widget_proxy_t final : public quiver::proxy_of_t<i_chat_widget_t> {
 public:
  using proxy_of_t::proxy_of_t;
  layout_t chat_widget_get_layout() override { return call<chat_m::get_layout>(); }
  bool chat_widget_set_channel(const chat_channel_t& channel) override {
    return call<chat_m::set_channel>(channel);
  }
};

// The arguments given to call must match the aliased interface method in type and order, since the
// alias describes the request by that method's signature.
class chat_service_proxy_t final : public quiver::proxy_of_t<i_chat_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void chat_reconnect_server(const chat_callback_ref_t& callback) override {
    // Does not wait for the reconnect; the outcome arrives as chat_callback_reconnect on the
    // passed object.
    call<chat_m::reconnect>(callback);
  }
  void chat_create_channel(const chat_create_channel_params_t& params,
                           const chat_callback_ref_t& callback) override {
    call<chat_m::create_channel>(params, callback);
  }
  void chat_join_channel(const chat_join_channel_params_t& params,
                         const chat_callback_ref_t& callback) override {
    call<chat_m::join_channel>(params, callback);
  }
  void chat_update_server_settings(const chat_server_settings_t& settings) override {
    call<chat_m::update_settings>(settings);
  }
  chat_server_settings_t get_server_settings(const std::uint64_t& id) override {
    return call<chat_m::get_settings>(id);
  }
  chat_server_role_t get_current_server_role(const std::uint64_t& id) override {
    return call<chat_m::get_role>(id);
  }
  chat_widget_ref_t chat_create_widget() override { return call<chat_m::create_widget>(); }
  std::int32_t chat_open_create_chats_dialog() override { return call<chat_m::chats_dialog>(); }
  std::int32_t chat_open_create_community_dialog() override {
    return call<chat_m::community_dialog>();
  }
};

// Needed on the service's side: a callback reference received from another process is reached
// through this proxy, which turns a reported outcome into a post back to the requester.
class chat_service_callback_proxy_t final : public quiver::proxy_of_t<i_chat_service_callback_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void chat_callback_reconnect(const std::int32_t& code) override {
    call<chat_m::on_reconnect>(code);
  }
  void chat_callback_created_channel(const chat_channel_t& channel,
                                     const std::int32_t& code) override {
    call<chat_m::on_created>(channel, code);
  }
  void chat_callback_joined_channel(const std::int32_t& code) override {
    call<chat_m::on_joined>(code);
  }
};

using chat_widget_kit =
    quiver::interface_kit_t<chat_widget_proxy_t, chat_m::get_layout, chat_m::set_channel>;
using chat_service_kit =
    quiver::interface_kit_t<chat_service_proxy_t, chat_m::reconnect, chat_m::create_channel,
                            chat_m::join_channel, chat_m::update_settings, chat_m::get_settings,
                            chat_m::get_role, chat_m::create_widget, chat_m::chats_dialog,
                            chat_m::community_dialog>;
using chat_service_callback_kit =
    quiver::interface_kit_t<chat_service_callback_proxy_t, chat_m::on_reconnect, chat_m::on_created,
                            chat_m::on_joined>;

}  // namespace spine
