#pragma once
// The framework's own calls between apartments: acquire, release,
// query_interface and logout, with their call objects and invokers.

#include "rpc/core/rpc_apartment.h"
#include "rpc/kit/call.h"
#include "rpc/kit/factories.h"

namespace quiver {

class acquire_call_t final : public call_t {
 public:
  explicit acquire_call_t(const rpc_ref_t& ref) : ref_(ref) {}
  void write_arguments(i_stream_writer_t& out) override { ref_.write(out); }
  void read_results(i_stream_reader_t&) override {}

 private:
  const rpc_ref_t& ref_;
};

class release_call_t final : public call_t {
 public:
  release_call_t(const rpc_ref_t& ref, std::uint32_t count) : ref_(ref), count_(count) {}
  void write_arguments(i_stream_writer_t& out) override {
    ref_.write(out);
    out.write_u32(count_);
  }
  void read_results(i_stream_reader_t&) override {}

 private:
  const rpc_ref_t& ref_;
  std::uint32_t count_;
};

class logout_call_t final : public call_t {
 public:
  explicit logout_call_t(const rpc_address_t& address) : address_(address) {}
  void write_arguments(i_stream_writer_t& out) override { address_.write(out); }
  void read_results(i_stream_reader_t&) override {}

 private:
  rpc_address_t address_;
};

class query_interface_call_t final : public call_t {
 public:
  query_interface_call_t(std::uint64_t object, const guid_t& iid, const rpc_address_t& caller,
                         object_ref_t& reply)
      : object_(object), iid_(iid), caller_(caller), reply_(reply) {}
  void write_arguments(i_stream_writer_t& out) override {
    out.write_u64(object_);
    out.write_guid(iid_);
    caller_.write(out);
  }
  void read_results(i_stream_reader_t& in) override { reply_.read(in); }

 private:
  std::uint64_t object_;
  guid_t iid_;
  rpc_address_t caller_;
  object_ref_t& reply_;
};

// The query call of every apartment's send_query_interface.
unknown_ref_t query_remote_interface(quiver_impl::i_rpc_apartment_t& apartment,
                                     const object_ref_t& target, const guid_t& iid);

void register_builtins(i_factory_registry_t& registry);

}  // namespace quiver
