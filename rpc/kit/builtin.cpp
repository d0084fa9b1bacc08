#include "rpc/kit/builtin.h"

#include "base/logging/logger.h"
#include "rpc/core/runtime.h"
#include "rpc/kit/kit.h"

namespace quiver {
namespace {

using quiver_impl::i_rpc_apartment_t;
using quiver_impl::rpc_apartment_ref_t;

// Built-in invokers read no object word: the block starts with the argument.
class builtin_invoker_t : public object_t<i_invoker_t> {
 public:
  explicit builtin_invoker_t(i_rpc_apartment_t* apartment) : apartment_(apartment) {}
  void write_results(i_stream_writer_t&) override {}

 protected:
  rpc_apartment_ref_t apartment_;
};

// Between machines the sender is the machine that the transport
// authenticated (the caller's network id): a reference operation names that
// machine's apartments, whatever the message says.
void take_authenticated_machine(i_rpc_apartment_t& apartment, rpc_address_t& client) {
  const rpc_address_t caller = apartment.current_caller();
  if (caller.network_id != 0) client.network_id = caller.network_id;
}

class release_invoker_t final : public builtin_invoker_t {
 public:
  using builtin_invoker_t::builtin_invoker_t;
  void read_arguments(i_stream_reader_t& in) override {
    ref_.read(in);
    count_ = in.read_u32();
  }
  void invoke() override {
    // A release is accepted only from the client it names, where the
    // transport knows the sender; the apartment clamps the count.
    const rpc_address_t caller = apartment_->current_caller();
    take_authenticated_machine(*apartment_, ref_.client);
    if (caller.network_id == 0 && caller.process_id != 0 &&
        caller.process_id != ref_.client.process_id) {
      base::logger_t("invoker").error("release for %s refused from %s",
                                      ref_.client.to_string().c_str(), caller.to_string().c_str());
      return;
    }
    apartment_->rem_rpc_ref(ref_, count_);
  }

 private:
  rpc_ref_t ref_;
  std::uint32_t count_ = 0;
};

class acquire_invoker_t final : public builtin_invoker_t {
 public:
  using builtin_invoker_t::builtin_invoker_t;
  void read_arguments(i_stream_reader_t& in) override { ref_.read(in); }
  void invoke() override {
    // Counted in this owner's apartment that serves the client.
    take_authenticated_machine(*apartment_, ref_.client);
    const quiver_impl::rpc_runtime_ref_t runtime = apartment_->get_runtime();
    if (!runtime) return;
    const rpc_apartment_ref_t serving = runtime->get_rpc_apartment(ref_.client);
    if (serving) serving->add_rpc_ref(ref_);
  }

 private:
  rpc_ref_t ref_;
};

class query_interface_invoker_t final : public builtin_invoker_t {
 public:
  using builtin_invoker_t::builtin_invoker_t;
  void read_arguments(i_stream_reader_t& in) override {
    const std::uint64_t word = in.read_u64();
    target_ = apartment_->resolve_export(word);
    in.read_guid(iid_);
    caller_.read(in);
  }
  void invoke() override {
    take_authenticated_machine(*apartment_, caller_);
    if (!target_) return;
    const unknown_ref_t found = adopt(target_->query_interface(iid_));
    if (!found) return;  // the reply reference stays zero: no such interface
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(found.get());
    const std::uint64_t word = apartment_->export_word(address, caller_);
    apartment_->export_rpc_ref(rpc_ref_t{iid_, word, caller_}, found.get());
    reply_.owner = apartment_->get_rpc_address();
    reply_.iid = iid_;
    reply_.object = word;
    reply_.offset = static_cast<std::int32_t>(address - identity_of(target_.get()));
  }
  void write_results(i_stream_writer_t& out) override { reply_.write(out); }

 private:
  unknown_ref_t target_;
  guid_t iid_;
  rpc_address_t caller_;
  object_ref_t reply_;
};

class logout_invoker_t final : public builtin_invoker_t {
 public:
  using builtin_invoker_t::builtin_invoker_t;
  void read_arguments(i_stream_reader_t& in) override { address_.read(in); }
  void invoke() override {
    if (auto logout = query<quiver_impl::i_rpc_address_logout_t>(apartment_.get())) {
      logout->rpc_address_logout(address_, notify_);
    }
  }
  const rpc_address_t* logout_address() override { return &address_; }
  void set_logout_notify(bool notify) override { notify_ = notify; }

 private:
  rpc_address_t address_;
  bool notify_ = false;
};

template <class T>
class builtin_factory_t final : public static_factory_t<i_invoker_factory_t> {
 public:
  invoker_ref_t create_invoker(i_rpc_apartment_t* apartment) override {
    return invoker_ref_t(new T(apartment));
  }
};

}  // namespace

unknown_ref_t query_remote_interface(i_rpc_apartment_t& apartment, const object_ref_t& target,
                                     const guid_t& iid) {
  rpc_address_t caller = apartment.get_rpc_address();
  apartment.upapartment_rpc_address(caller);
  object_ref_t reply;
  query_interface_call_t call(target.object, iid, caller, reply);
  apartment.send_call(call, target.owner, mid_rpc_query_interface);
  if (reply.object == 0) return nullptr;
  return apartment.acquire_rpc_stub(reply, false);
}

void register_builtins(i_factory_registry_t& registry) {
  static builtin_factory_t<release_invoker_t> release;
  static builtin_factory_t<acquire_invoker_t> acquire;
  static builtin_factory_t<query_interface_invoker_t> query_interface;
  static builtin_factory_t<logout_invoker_t> logout;
  static proxy_factory_of_t<base_proxy_t> base_proxy;
  registry.register_invoker_factory(mid_rpc_release, &release);
  registry.register_invoker_factory(mid_rpc_acquire, &acquire);
  registry.register_invoker_factory(mid_rpc_query_interface, &query_interface);
  registry.register_invoker_factory(mid_rpc_addr_logout, &logout);
  registry.register_proxy_factory(base_interface_id, &base_proxy);
}

}  // namespace quiver
