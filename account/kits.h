/*
 * Binds each account method to an id, a name and a call kind, and builds the proxies that turn C++
 * calls into messages using those entries. A proxy method passes its arguments to call<> with its
 * own entry; a kit joins a proxy with its entries, and account_unit joins the three kits with the
 * notification holders so that one registration covers them all. Entries of kind_post carry no
 * result back, while kind_send entries wait for the reply. The getters need that for their
 * results, and quit uses it so that its caller can wait for the service.
 */
#pragma once
// The method tables and proxies of the account interfaces, and their
// registration.

#include <cstddef>

#include "account/interfaces.h"
#include "rpc/kit/value.h"

namespace account {

namespace listener_m {
using quiver::guid_t;
using quiver::kind_post;
using on_login =
    quiver::method_t<&i_account_listener_t::account_on_login, kind_post,
                     guid_t{0xb982bad93d97ff0full, 0x7f49a7a733dcc4baull}, "account_on_login">;
using on_logout =
    quiver::method_t<&i_account_listener_t::account_on_logout, kind_post,
                     guid_t{0x6658584ad5d9a1ebull, 0xae825499fd4ccdcdull}, "account_on_logout">;
using on_login_info =
    quiver::method_t<&i_account_listener_t::account_on_login_info, kind_post,
                     guid_t{0xda39c7916efeeafaull, 0x4e1cc86e8f945446ull}, "account_on_login_info">;
using on_reset_password =
    quiver::method_t<&i_account_listener_t::account_on_reset_password, kind_post,
                     guid_t{0x7b45b63e5660b223ull, 0x3a77d6d30ad36cf6ull},
                     "account_on_reset_password">;
using on_register =
    quiver::method_t<&i_account_listener_t::account_on_register, kind_post,
                     guid_t{0xf30b67ca96192af5ull, 0x6695853110d0b578ull}, "account_on_register">;
using on_token_refresh =
    quiver::method_t<&i_account_listener_t::account_on_token_refresh, kind_post,
                     guid_t{0x4bbce842e839768dull, 0x15bbba2fe838ec2aull},
                     "account_on_token_refresh">;
}  // namespace listener_m

namespace service_m {
using quiver::guid_t;
using quiver::kind_post;
using login =
    quiver::method_t<&i_account_service_t::account_login, kind_post,
                     guid_t{0xd206398cca8f5cceull, 0xc731a9d19066a111ull}, "account_login">;
using logout =
    quiver::method_t<&i_account_service_t::account_logout, kind_post,
                     guid_t{0x82fde49528b9fbe6ull, 0x265cc966f94f66e2ull}, "account_logout">;
using get_login_info = quiver::method_t<&i_account_service_t::account_get_login_info, kind_post,
                                        guid_t{0x0f326d4863ea01e4ull, 0x4db072af82e2fe38ull},
                                        "account_get_login_info">;
using reset_password = quiver::method_t<&i_account_service_t::account_reset_password, kind_post,
                                        guid_t{0x40478531b0061086ull, 0x8f24fb63ba8c022bull},
                                        "account_reset_password">;
using register_account =
    quiver::method_t<&i_account_service_t::account_register, kind_post,
                     guid_t{0xf7795fc698d454afull, 0x509df200497f30adull}, "account_register">;
using refresh_token =
    quiver::method_t<&i_account_service_t::account_refresh_token, kind_post,
                     guid_t{0xfa83bcf17d000a33ull, 0x0e1f710245b172b1ull}, "account_refresh_token">;
using quit = quiver::method_t<&i_account_service_t::quit, quiver::kind_send,
                              guid_t{0x57b093040c38ecbaull, 0x9be02af2de71f770ull}, "quit">;
}  // namespace service_m

namespace cache_m {
using quiver::guid_t;
// A struct and not an alias, because the record is the result here and result_wire_t is where its
// wire form is named. The setter below has the record as an argument and names account_info_w as a
// template argument instead. The two must use the same form, or a stored record would not read
// back.
struct get_account_info
    : quiver::method_t<&i_account_info_cache_t::get_account_info, quiver::kind_send,
                       guid_t{0x3cadb40acd62e4c3ull, 0xf7ec0341a84030d9ull}, "get_account_info"> {
  using result_wire_t = account_info_w;
};
using set_account_info =
    quiver::method_t<&i_account_info_cache_t::set_account_info, quiver::kind_post,
                     guid_t{0x989d8a7804a8a58cull, 0x35f03d8f62d1621full}, "set_account_info",
                     account_info_w>;
using get_auth_methods =
    quiver::method_t<&i_account_info_cache_t::get_auth_methods, quiver::kind_send,
                     guid_t{0x4979033ad701232aull, 0x6586678286b1290eull}, "get_auth_methods">;
using set_auth_methods =
    quiver::method_t<&i_account_info_cache_t::set_auth_methods, quiver::kind_post,
                     guid_t{0x7af4b119943f7d10ull, 0xf3b56c8b715336e5ull}, "set_auth_methods">;
using get_oauth_providers =
    quiver::method_t<&i_account_info_cache_t::get_oauth_providers, quiver::kind_send,
                     guid_t{0xe1c7ff4275ca3572ull, 0xa670de301c1e2b9eull}, "get_oauth_providers">;
using set_oauth_providers =
    quiver::method_t<&i_account_info_cache_t::set_oauth_providers, quiver::kind_post,
                     guid_t{0x19b19abeba7a587bull, 0xe93710987becf047ull}, "set_oauth_providers">;
}  // namespace cache_m

// Stands in for the caller's listener on the service's side. All its entries are posts, so the
// service does not wait for the listener to handle an answer.
class account_listener_proxy_t final : public quiver::proxy_of_t<i_account_listener_t> {
 public:
  using proxy_of_t::proxy_of_t;
  // The status goes first and the record second, as the interface method declares them; the other
  // answers that carry a record do the same.
  void account_on_login(const account_status_t& s, const login_result_t& r) override {
    call<listener_m::on_login>(s, r);
  }
  void account_on_logout(const account_status_t& s) override { call<listener_m::on_logout>(s); }
  void account_on_login_info(const account_status_t& s, const login_info_t& i) override {
    call<listener_m::on_login_info>(s, i);
  }
  void account_on_reset_password(const account_status_t& s) override {
    call<listener_m::on_reset_password>(s);
  }
  void account_on_register(const account_status_t& s) override { call<listener_m::on_register>(s); }
  // Carries the same record type as a login answer. The entry alone decides which listener method
  // runs at the far end, so naming the wrong one would still compile.
  void account_on_token_refresh(const account_status_t& s, const login_result_t& r) override {
    call<listener_m::on_token_refresh>(s, r);
  }
};

// Sends account requests to the service. Except for quit(), a method returns without a result, and
// the outcome arrives later through the listener passed with the request.
class account_service_proxy_t final : public quiver::proxy_of_t<i_account_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void account_login(const base::string_t& name, const base::string_t& password,
                     const listener_ref_t& listener) override {
    // A null listener may be passed: it arrives as null, and the service then has nowhere to send
    // an answer.
    call<service_m::login>(name, password, listener);
  }
  void account_logout(const base::auto_blob_t& token, const listener_ref_t& listener) override {
    call<service_m::logout>(token, listener);
  }
  void account_get_login_info(const base::auto_blob_t& token,
                              const listener_ref_t& listener) override {
    call<service_m::get_login_info>(token, listener);
  }
  void account_reset_password(const base::string_t& email, const base::string_t& organisation,
                              const listener_ref_t& listener) override {
    // Email and organisation have the same type, so swapping them would compile and reach the
    // service the wrong way round.
    call<service_m::reset_password>(email, organisation, listener);
  }
  void account_register(const base::string_t& email, const base::string_t& password,
                        const base::string_t& first_name, const base::string_t& surname,
                        const bool& newsletter, const listener_ref_t& listener) override {
    // Four strings of one type stand side by side here. Their order has to follow the interface
    // method, since the compiler cannot notice a password sent in the place of a first name.
    call<service_m::register_account>(email, password, first_name, surname, newsletter, listener);
  }
  void account_refresh_token(const listener_ref_t& listener) override {
    call<service_m::refresh_token>(listener);
  }
  // The only two-way call of this proxy. Its return shows that the service has run it, and on a
  // disconnected proxy it throws where the posts may be dropped quietly.
  void quit() override { call<service_m::quit>(); }
};

// Reaches the information cache in another process. The setters are posts and the getters wait for
// their value, so a setter gives no sign of whether the value was stored; a getter called
// afterwards can show it.
class account_info_cache_proxy_t final : public quiver::proxy_of_t<i_account_info_cache_t> {
 public:
  using proxy_of_t::proxy_of_t;
  // If the far side does not know the object, the caller gets a default record, with state 0, no
  // flags and empty texts. Such a result is therefore no proof that the cache is empty.
  account_info_t get_account_info() override { return call<cache_m::get_account_info>(); }
  void set_account_info(const account_info_t& info) override {
    // On a disconnected proxy this is dropped without notice, or throws when the runtime's
    // disconnect flag is set.
    call<cache_m::set_account_info>(info);
  }
  // Fetches the whole list over the process boundary on each call, since the proxy keeps no copy
  // of its own.
  auth_methods_t get_auth_methods() override { return call<cache_m::get_auth_methods>(); }
  void set_auth_methods(const auth_methods_t& m) override { call<cache_m::set_auth_methods>(m); }
  oauth_providers_t get_oauth_providers() override { return call<cache_m::get_oauth_providers>(); }
  void set_oauth_providers(const oauth_providers_t& p) override {
    // Replaces the whole list at the far end; adding one provider means fetching the list,
    // extending it and sending it back.
    call<cache_m::set_oauth_providers>(p);
  }
};

using listener_kit =
    quiver::interface_kit_t<account_listener_proxy_t, listener_m::on_login, listener_m::on_logout,
                            listener_m::on_login_info, listener_m::on_reset_password,
                            listener_m::on_register, listener_m::on_token_refresh>;
using service_kit =
    quiver::interface_kit_t<account_service_proxy_t, service_m::login, service_m::logout,
                            service_m::get_login_info, service_m::reset_password,
                            service_m::register_account, service_m::refresh_token, service_m::quit>;
using cache_kit = quiver::interface_kit_t<account_info_cache_proxy_t, cache_m::get_account_info,
                                          cache_m::set_account_info, cache_m::get_auth_methods,
                                          cache_m::set_auth_methods, cache_m::get_oauth_providers,
                                          cache_m::set_oauth_providers>;

using account_unit =
    quiver::unit_t<quiver::kits_t<listener_kit, service_kit, cache_kit>,
                   quiver::holders_t<i_account_notification_t, i_account_logged_in_notification_t,
                                     i_account_logged_out_notification_t>>;

// The three interfaces' factories and the notifications' value holders.
// Runs at start-up and again when the information cache and the account
// adapter start.
void register_interfaces();
// Factories register_interfaces registers.
std::size_t interface_factory_count();

}  // namespace account
