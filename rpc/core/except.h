#pragma once
// The framework's only exception: one 32-bit result code, nothing else.

#include <cstdint>

namespace quiver {

namespace rc {
inline constexpr std::uint32_t ok = 0x00000000;
inline constexpr std::uint32_t e_notimpl = 0x80004001;
inline constexpr std::uint32_t e_nointerface = 0x80004002;
inline constexpr std::uint32_t e_pointer = 0x80004003;
inline constexpr std::uint32_t e_fail = 0x80004005;
inline constexpr std::uint32_t e_unexpected = 0x8000FFFF;
inline constexpr std::uint32_t rpc_e_connection_terminated = 0x80010006;
inline constexpr std::uint32_t rpc_e_disconnected = 0x80010108;
inline constexpr std::uint32_t rpc_e_remote_disabled = 0x8001011C;
inline constexpr std::uint32_t rpc_e_timeout = 0x8001011F;
inline constexpr std::uint32_t e_handle = 0x80070006;
inline constexpr std::uint32_t e_outofmemory = 0x8007000E;
inline constexpr std::uint32_t e_invalidarg = 0x80070057;
inline constexpr std::uint32_t write_boundary_error = 0xA0000001;
inline constexpr std::uint32_t read_boundary_error = 0xA0000002;
inline constexpr std::uint32_t serialize_error = 0xA0000003;
inline constexpr std::uint32_t deserialize_error = 0xA0000004;
inline constexpr std::uint32_t factory_error = 0xA0000005;
inline constexpr std::uint32_t object_storage_error = 0xA0000006;
inline constexpr std::uint32_t rpc_address_error = 0xA0000007;
inline constexpr std::uint32_t rpc_apartment_not_exists = 0xA0000008;
inline constexpr std::uint32_t rpc_apartment_not_supported = 0xA0000009;
inline constexpr std::uint32_t thread_assertion_failure = 0xA000000A;
inline constexpr std::uint32_t fiber_quit = 0xA000000B;
inline constexpr std::uint32_t sync_disabled = 0xA000000C;
inline constexpr std::uint32_t rpc_mailbox_error = 0xA000000D;
inline constexpr std::uint32_t resource_error = 0xA000000E;
inline constexpr std::uint32_t rpc_apartment_closed = 0xA000000F;
inline constexpr std::uint32_t process_crashed = 0xA0010003;
inline constexpr std::uint32_t tqnet_disconnected = 0xA0010A01;
inline constexpr std::uint32_t socket_not_disconnected = 0xA0010A02;
inline constexpr std::uint32_t socket_error = 0xA0010A03;
inline constexpr std::uint32_t socket_closed = 0xA0010A04;
inline constexpr std::uint32_t invalid_client_id = 0xA0010A05;
inline constexpr std::uint32_t client_id_offline = 0xA0010A06;
inline constexpr std::uint32_t client_id_blocked = 0xA0010A07;
inline constexpr std::uint32_t socket_accept_timeout = 0xA0010A08;
inline constexpr std::uint32_t connection_rejected = 0xA0010A09;
}  // namespace rc

class except_t {
 public:
  explicit except_t(std::uint32_t code) : code_(code) {}
  std::uint32_t code() const { return code_; }

 private:
  std::uint32_t code_;
};

// The code's name for log lines; "" for a code outside the table.
const char* result_name(std::uint32_t code);

}  // namespace quiver
