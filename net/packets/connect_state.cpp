#include "net/packets/connect_state.h"

#include "base/wire/wire.h"

namespace tqnet {

namespace {

auto method_result_form() {
  return [](auto& io, connect_state_t::method_result_t& entry) {
    io.str(entry.method).rec(entry.result);
  };
}

}  // namespace

void connect_state_t::write(base::prot::data_writer_t& writer) const {
  base::prot::wire_out_t out(writer);
  out.u32(state).boolean(proxy_search_pending).str(stage).str(status_text).u32(passes);
  out.list32(methods).list32(relays).list32(proxies).list32(method_results, method_result_form());
  out.rec(result).str(current_method).str(current_relay).rec(current_proxy);
  out.str(proxy_detail).str(tls_info);
}

void connect_state_t::read(base::prot::data_reader_t& reader) {
  base::prot::wire_in_t in(reader);
  in.u32(state).boolean(proxy_search_pending).str(stage).str(status_text).u32(passes);
  in.list32(methods).list32(relays).list32(proxies);
  std::vector<method_result_t> entries;
  in.list32(entries, method_result_form());
  method_results.clear();
  for (method_result_t& entry : entries) {
    bool replaced = false;
    for (method_result_t& kept : method_results) {
      if (kept.method == entry.method) {
        kept.result = entry.result;
        replaced = true;
        break;
      }
    }
    if (!replaced) method_results.push_back(std::move(entry));
  }
  in.rec(result).str(current_method).str(current_relay).rec(current_proxy);
  in.str(proxy_detail).str(tls_info);
}

result_t connect_state_t::proxy_login_result() const {
  if (passes != 0 || state == state_waiting) {
    for (const method_result_t& entry : method_results) {
      if (entry.result == result_t::from_result_code(result_proxy_login_failed) ||
          entry.result == result_t::from_result_code(result_proxy_login_required))
        return entry.result;
    }
  }
  return result_t::from_tqnet_code(tqnet_success);
}

}  // namespace tqnet
