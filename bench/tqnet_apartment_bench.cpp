// A send call round trip between two machines' network apartments in one
// process, over the fake network RPC service: the call goes from the caller
// to the service thread, to the callee, and the reply back the same way
// (four thread hand-overs, each frame in the network form). Compare with
// rpc_send_round_trip (one hop each way through the in-process apartment).

#include <benchmark/benchmark.h>

#include "rpc/apartments/calc_test_util.h"
#include "rpc/net/apartment/fake_network_test_util.h"

namespace {

using namespace quiver;
using namespace quiver::test;

constexpr guid_t bench_sid{0x62656e6368, 2};

void tqnet_send_round_trip(benchmark::State& state) {
  quiver_impl::enable_tqnet_apartments();
  register_interface<calc_kit>();
  base::auto_acquire_t<fake_network_t> network;
  worker_t service([&] {
    network = base::auto_acquire_t<fake_network_t>(new fake_network_t());
    inproc_storage()->set_object(quiver_impl::tqnet_service_object_id,
                                 quiver_impl::i_tqnet_service_t::interface_id,
                                 static_cast<quiver_impl::i_tqnet_service_t*>(network.get()));
  });
  std::uint64_t callee_id = 0;
  {
    worker_t callee(
        [&] {
          net_storage()->set_object(bench_sid, i_calc_t::interface_id,
                                    unknown_ref_t(static_cast<i_calc_t*>(new calc_t())));
          callee_id = net_storage()->get_current_address();
        },
        flag_tqnet);
    runtime_scope_t scope(flag_tqnet);
    const calc_ref_t calc = query<i_calc_t>(net_storage()->get_object(bench_sid, callee_id).get());
    if (!calc) {
      state.SkipWithError("no proxy over the network apartment");
      return;
    }
    std::uint32_t sum = 0;
    for (auto _ : state) sum += calc->add(1, 2);
    benchmark::DoNotOptimize(sum);
  }
  service.run([&] { network.reset(); });
}
BENCHMARK(tqnet_send_round_trip)->UseRealTime();

}  // namespace
