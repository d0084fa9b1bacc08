/*
 * Lets a dialog and the service that displays it live in different processes. The dialog answers
 * its layout two-way, while requests to the service are posted and give the caller no result. A
 * dialog is passed as an interface reference, so the service calls back into the process that made
 * it when it asks for the layout.
 */
#pragma once
// A dialog, which tells its layout, and the dialog service that shows and
// closes dialogs and shows a message made of two texts. The service's
// methods are all posted.

#include "pluginhost/records.h"
#include "rpc/kit/kit.h"

namespace spine {

// The layout is asked for by a send, so the asking side waits for the process that owns the
// dialog.
class i_dialog_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x7d11fb42ef00f34full, 0x0359d9e5a426b1a1ull};
  static constexpr const char interface_name[] = "spine::i_dialog_t";
  virtual layout_t dialog_get_layout() = 0;
};
using dialog_ref_t = base::auto_acquire_t<i_dialog_t>;

// With no results and no callbacks, a caller cannot learn from this interface whether a dialog was
// shown or closed.
class i_dialog_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x45a40cb0f435132bull, 0x569e48870a5fe534ull};
  static constexpr const char interface_name[] = "spine::i_dialog_service_t";
  // The reference may be empty, and an empty one still reaches the service as a call, so an
  // implementation must check before using it.
  virtual void show_dialog(const dialog_ref_t& dialog) = 0;
  // Names no dialog: the request is the service's handle alone.
  virtual void close_dialog() = 0;
  virtual void show_message_dialog(const base::string_t& text_1, const base::string_t& text_2) = 0;
};

namespace dialog_m {
using quiver::guid_t;
using quiver::kind_post;
using quiver::method_t;
using get_layout =
    method_t<&i_dialog_t::dialog_get_layout, quiver::kind_send,
             guid_t{0x735ac43415a4b616ull, 0x34c466d2e1f9a44bull}, "dialog_get_layout">;
using show = method_t<&i_dialog_service_t::show_dialog, kind_post,
                      guid_t{0x01099c845dce07e9ull, 0xe3efb0767fb031c5ull}, "show_dialog">;
using close = method_t<&i_dialog_service_t::close_dialog, kind_post,
                       guid_t{0xa8772d021c657861ull, 0x30ba0c70fd673049ull}, "close_dialog">;
using show_message =
    method_t<&i_dialog_service_t::show_message_dialog, kind_post,
             guid_t{0x09fa84e2fb67a119ull, 0x755fe0f5216481edull}, "show_message_dialog">;
}  // namespace dialog_m

class dialog_proxy_t final : public quiver::proxy_of_t<i_dialog_t> {
 public:
  using proxy_of_t::proxy_of_t;
  layout_t dialog_get_layout() override { return call<dialog_m::get_layout>(); }
};

class dialog_service_proxy_t final : public quiver::proxy_of_t<i_dialog_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void show_dialog(const dialog_ref_t& dialog) override { call<dialog_m::show>(dialog); }
  void close_dialog() override { call<dialog_m::close>(); }
  void show_message_dialog(const base::string_t& a, const base::string_t& b) override {
    // Both arguments have the same type, so only their order tells the receiver which text is
    // which.
    call<dialog_m::show_message>(a, b);
  }
};

using dialog_kit = quiver::interface_kit_t<dialog_proxy_t, dialog_m::get_layout>;
using dialog_service_kit = quiver::interface_kit_t<dialog_service_proxy_t, dialog_m::show,
                                                   dialog_m::close, dialog_m::show_message>;

}  // namespace spine
