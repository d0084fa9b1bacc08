#pragma once
// The process-wide directory that turns interface and method ids into
// readable names for logs and traces.

#include <map>

#include "base/sync/mutex.h"
#include "rpc/core/unknown.h"

namespace quiver {

class i_rpc_trace_names_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x6cbd45eafa9faccdull, 0x79bb88e278948941ull};
  virtual void register_iid_name(const guid_t& id, const base::string_t& name) = 0;
  // The name, or "IID (0x.., 0x..)".
  virtual base::string_t get_iid_name(const guid_t& id) = 0;
  virtual void register_mid_name(const guid_t& id, const base::string_t& name) = 0;
  // The name, or "MID (0x.., 0x..)".
  virtual base::string_t get_mid_name(const guid_t& id) = 0;
};

class rpc_trace_names_t final : public static_object_t<i_rpc_trace_names_t> {
 public:
  // Knows the four built-in method names.
  rpc_trace_names_t();
  i_unknown_t* query_interface(const guid_t& id) override;
  void register_iid_name(const guid_t& id, const base::string_t& name) override;
  base::string_t get_iid_name(const guid_t& id) override;
  void register_mid_name(const guid_t& id, const base::string_t& name) override;
  base::string_t get_mid_name(const guid_t& id) override;

 private:
  base::mutex_t iid_mutex_;
  std::map<guid_t, base::string_t> iids_;
  base::mutex_t mid_mutex_;
  std::map<guid_t, base::string_t> mids_;
};

base::auto_acquire_t<i_rpc_trace_names_t> get_rpc_trace_names();

}  // namespace quiver
