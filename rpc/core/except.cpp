#include "rpc/core/except.h"

#include <algorithm>
#include <iterator>

namespace quiver {
namespace {

struct named_code_t {
  std::uint32_t code;
  const char* name;
};

// Sorted by code for the binary search.
constexpr named_code_t names[] = {
    {rc::ok, "ok"},
    {rc::e_notimpl, "e_notimpl"},
    {rc::e_nointerface, "e_nointerface"},
    {rc::e_pointer, "e_pointer"},
    {rc::e_fail, "e_fail"},
    {rc::e_unexpected, "e_unexpected"},
    {rc::rpc_e_connection_terminated, "rpc_e_connection_terminated"},
    {rc::rpc_e_disconnected, "rpc_e_disconnected"},
    {rc::rpc_e_remote_disabled, "rpc_e_remote_disabled"},
    {rc::rpc_e_timeout, "rpc_e_timeout"},
    {rc::e_handle, "e_handle"},
    {rc::e_outofmemory, "e_outofmemory"},
    {rc::e_invalidarg, "e_invalidarg"},
    {rc::write_boundary_error, "write_boundary_error"},
    {rc::read_boundary_error, "read_boundary_error"},
    {rc::serialize_error, "serialize_error"},
    {rc::deserialize_error, "deserialize_error"},
    {rc::factory_error, "factory_error"},
    {rc::object_storage_error, "object_storage_error"},
    {rc::rpc_address_error, "rpc_address_error"},
    {rc::rpc_apartment_not_exists, "rpc_apartment_not_exists"},
    {rc::rpc_apartment_not_supported, "rpc_apartment_not_supported"},
    {rc::thread_assertion_failure, "thread_assertion_failure"},
    {rc::fiber_quit, "fiber_quit"},
    {rc::sync_disabled, "sync_disabled"},
    {rc::rpc_mailbox_error, "rpc_mailbox_error"},
    {rc::resource_error, "resource_error"},
    {rc::rpc_apartment_closed, "rpc_apartment_closed"},
    {rc::process_crashed, "process_crashed"},
    {rc::tqnet_disconnected, "tqnet_disconnected"},
    {rc::socket_not_disconnected, "socket_not_disconnected"},
    {rc::socket_error, "socket_error"},
    {rc::socket_closed, "socket_closed"},
    {rc::invalid_client_id, "invalid_client_id"},
    {rc::client_id_offline, "client_id_offline"},
    {rc::client_id_blocked, "client_id_blocked"},
    {rc::socket_accept_timeout, "socket_accept_timeout"},
    {rc::connection_rejected, "connection_rejected"},
};

}  // namespace

const char* result_name(std::uint32_t code) {
  const auto* it =
      std::lower_bound(std::begin(names), std::end(names), code,
                       [](const named_code_t& n, std::uint32_t c) { return n.code < c; });
  return it != std::end(names) && it->code == code ? it->name : "";
}

}  // namespace quiver
