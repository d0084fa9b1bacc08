#include "rpc/core/trace_names.h"

#include <mutex>

namespace quiver {
namespace {

base::string_t lookup(base::mutex_t& mutex, const std::map<guid_t, base::string_t>& names,
                      const guid_t& id, const char* fallback) {
  {
    std::lock_guard lock(mutex);
    auto it = names.find(id);
    if (it != names.end()) return it->second;
  }
  return base::string_t::format("%s %s", fallback, id.to_string().c_str());
}

}  // namespace

rpc_trace_names_t::rpc_trace_names_t() {
  mids_[mid_rpc_acquire] = "rpc_acquire";
  mids_[mid_rpc_release] = "rpc_release";
  mids_[mid_rpc_query_interface] = "rpc_query_interface";
  mids_[mid_rpc_addr_logout] = "rpc_addr_logout";
}

i_unknown_t* rpc_trace_names_t::query_interface(const guid_t& id) {
  return id == interface_id || id == base_interface_id ? this : nullptr;
}

void rpc_trace_names_t::register_iid_name(const guid_t& id, const base::string_t& name) {
  std::lock_guard lock(iid_mutex_);
  iids_[id] = name;
}

base::string_t rpc_trace_names_t::get_iid_name(const guid_t& id) {
  return lookup(iid_mutex_, iids_, id, "IID");
}

void rpc_trace_names_t::register_mid_name(const guid_t& id, const base::string_t& name) {
  std::lock_guard lock(mid_mutex_);
  mids_[id] = name;
}

base::string_t rpc_trace_names_t::get_mid_name(const guid_t& id) {
  return lookup(mid_mutex_, mids_, id, "MID");
}

base::auto_acquire_t<i_rpc_trace_names_t> get_rpc_trace_names() {
  static rpc_trace_names_t* names = new rpc_trace_names_t();  // lives to the end
  return base::auto_acquire_t<i_rpc_trace_names_t>(names);
}

}  // namespace quiver
