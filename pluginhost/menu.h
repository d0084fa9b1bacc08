#pragma once
// Menu entries and the menu service that keeps them by menu name; and the
// second value interface, whose holder keeps such a value as it came.

#include <vector>

#include "pluginhost/value.h"
#include "rpc/kit/kit.h"

namespace spine {

class i_derived_value_t : public i_value_t {
 public:
  static constexpr quiver::guid_t interface_id{0x407f1232ec75e9feull, 0x44d3268ba8da616eull};
  static constexpr const char interface_name[] = "spine::i_derived_value_t";
  static const quiver::guid_array_t& iids() {
    return quiver::id_list<i_derived_value_t, i_value_t>();
  }
};
using derived_value_holder_t = quiver::value_holder_of_t<i_derived_value_t>;

class i_menu_entry_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x26ae822fd3ba1d4cull, 0x00f925ec3a1a88d1ull};
  static constexpr const char interface_name[] = "spine::i_menu_entry_t";
  virtual void menu_entry_invoke() = 0;
  virtual base::string_t get_title() = 0;
  virtual base::auto_blob_t get_icon() = 0;
  virtual base::string_t get_hint() = 0;
};
using menu_entry_ref_t = base::auto_acquire_t<i_menu_entry_t>;
using menu_entries_t = std::vector<menu_entry_ref_t>;

class i_menu_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x9233247864d72c47ull, 0x2aec367197d4b284ull};
  static constexpr const char interface_name[] = "spine::i_menu_service_t";
  virtual void register_menu_entry(const base::string_t& menu_name,
                                   const menu_entry_ref_t& entry) = 0;
  virtual menu_entries_t get_menu_entries(const base::string_t& menu_name) = 0;
};

namespace menu_m {
using quiver::guid_t;
using quiver::kind_post;
using quiver::kind_send;
using quiver::method_t;
using invoke = method_t<&i_menu_entry_t::menu_entry_invoke, kind_post,
                        guid_t{0xe6b29663bd92649aull, 0xfa623650c59a35e3ull}, "menu_entry_invoke">;
using get_title = method_t<&i_menu_entry_t::get_title, kind_send,
                           guid_t{0x2a331eca3dd5ebb9ull, 0x902963a4019ec145ull}, "get_title">;
using get_icon = method_t<&i_menu_entry_t::get_icon, kind_send,
                          guid_t{0x0c78f93e7ee4477bull, 0xa2d4bc5d30a05c2full}, "get_icon">;
using get_hint = method_t<&i_menu_entry_t::get_hint, kind_send,
                          guid_t{0x243175960710d7f1ull, 0xd8b81e4991a89085ull}, "get_hint">;
using register_entry =
    method_t<&i_menu_service_t::register_menu_entry, kind_post,
             guid_t{0xe6df9dd70fcb2652ull, 0x5acc4a7291b31e8aull}, "register_menu_entry">;
using get_entries =
    method_t<&i_menu_service_t::get_menu_entries, kind_send,
             guid_t{0x692788a79f2c7ddbull, 0x6a4c5aa464212b71ull}, "get_menu_entries">;
}  // namespace menu_m

class menu_entry_proxy_t final : public quiver::proxy_of_t<i_menu_entry_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void menu_entry_invoke() override { call<menu_m::invoke>(); }
  base::string_t get_title() override { return call<menu_m::get_title>(); }
  base::auto_blob_t get_icon() override { return call<menu_m::get_icon>(); }
  base::string_t get_hint() override { return call<menu_m::get_hint>(); }
};

class menu_service_proxy_t final : public quiver::proxy_of_t<i_menu_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void register_menu_entry(const base::string_t& name, const menu_entry_ref_t& entry) override {
    call<menu_m::register_entry>(name, entry);
  }
  menu_entries_t get_menu_entries(const base::string_t& name) override {
    return call<menu_m::get_entries>(name);
  }
};

using menu_entry_kit =
    quiver::interface_kit_t<menu_entry_proxy_t, menu_m::invoke, menu_m::get_title, menu_m::get_icon,
                            menu_m::get_hint>;
using menu_service_kit =
    quiver::interface_kit_t<menu_service_proxy_t, menu_m::register_entry, menu_m::get_entries>;

}  // namespace spine
