// Call and reply messages of both byte orders, decoded by the call core of
// a live in-process apartment and then invoked: unknown methods, arguments
// that do not read and object words that were never exported must be
// refused without touching memory. A pending call waits under id 1, so
// replies are decoded too. Decoding may only throw except_t.
//
// Input: one byte (bit 0: network order), then one message.

#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "rpc/apartments/calc_test_util.h"
#include "rpc/apartments/call_core.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"

namespace {

using namespace quiver;

class result_call_t final : public call_t {
 public:
  void write_arguments(i_stream_writer_t&) override {}
  void read_results(i_stream_reader_t& in) override { in.read_string(text); }
  base::string_t text;
};

struct harness_t {
  harness_t() : scope(), owner("fuzz_apartment"), trace(new rpc_trace_t()) {
    register_interface<test::calc_kit>();
    apartment = scope.runtime()->get_rpc_apartment(quiver_impl::kind_inproc);
    runtime = query<quiver_impl::i_rpc_runtime_t>(scope.runtime().get());
    for (bool network : {false, true}) {
      cores.push_back(
          std::make_unique<call_core_t>(owner, 0, network, apartment.get(), runtime.get(),
                                        scope.runtime()->get_object_factory().get(), trace.get()));
    }
  }
  runtime_scope_t scope;
  thread_owner_t owner;
  base::auto_acquire_t<rpc_trace_t> trace;
  quiver_impl::rpc_apartment_ref_t apartment;
  quiver_impl::rpc_runtime_ref_t runtime;
  std::vector<std::unique_ptr<call_core_t>> cores;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  static harness_t* harness = new harness_t();
  call_core_t& core = *harness->cores[data[0] & 1];
  result_call_t call;
  pending_call_t pending;
  pending.call = &call;
  pending.call_id = 1;
  base::auto_blob_t scratch;
  core.write_call(call, rpc_address_t{}, guid_t{1, 2}, &pending, scratch, nullptr);
  const base::auto_blob_t message(data + 1, static_cast<std::uint32_t>(size - 1));
  std::vector<call_record_t> records;
  logout_map_t logouts;
  try {
    core.read_message(message, records, logouts);
  } catch (const except_t&) {
  }
  // A reply either completed the call or left it waiting; never half done.
  FUZZ_CHECK(pending.state != 1 || pending.result == 0);
  for (call_record_t& record : records) {
    try {
      core.invoke(record);
    } catch (const except_t&) {
    }
    base::auto_blob_t reply;
    try {
      core.write_reply(record, reply, nullptr);
    } catch (const except_t&) {
    }
  }
  core.forget(1);
  return 0;
}
