// A synchronous getter of the account information cache between two
// processes (record and all), to read beside ipc_link_round_trip_64, the
// IPC link's raw 64-byte round trip, in the same run.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "account/kits.h"
#include "rpc/apartments/ipc_apartment.h"

namespace {

using namespace quiver;

class bench_cache_t final : public object_t<account::i_account_info_cache_t> {
 public:
  bench_cache_t() {
    info_.state = 1;
    info_.account_name = "ann@example.org";
    info_.first_name = "Ann";
    info_.surname = "Lee";
    info_.token = base::auto_blob_t("0123456789abcdef0123456789abcdef", 32);
  }
  account::account_info_t get_account_info() override { return info_; }
  void set_account_info(const account::account_info_t& info) override { info_ = info; }
  account::auth_methods_t get_auth_methods() override { return {1, 2}; }
  void set_auth_methods(const account::auth_methods_t&) override {}
  account::oauth_providers_t get_oauth_providers() override { return {}; }
  void set_oauth_providers(const account::oauth_providers_t&) override {}

 private:
  account::account_info_t info_;
};

void account_get_account_info_between_processes(benchmark::State& state) {
  account::register_interfaces();
  int ready[2];
  if (::pipe(ready) != 0) return;
  const guid_t key = guid_t::random();
  const pid_t child = ::fork();
  if (child == 0) {
    {
      runtime_scope_t scope(flag_interproc);
      auto storage = query<quiver_impl::i_interproc_object_storage_t>(
          get_runtime()->get_interproc_object_storage().get());
      storage->set_object(key, account::i_account_info_cache_t::interface_id,
                          static_cast<account::i_account_info_cache_t*>(new bench_cache_t()));
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      scope.runtime()->run();
    }
    ::_exit(0);
  }
  char byte;
  if (::read(ready[0], &byte, 1) == 1) {
    runtime_scope_t scope(flag_interproc);
    auto storage = query<quiver_impl::i_interproc_object_storage_t>(
        get_runtime()->get_interproc_object_storage().get());
    const auto cache = query<account::i_account_info_cache_t>(storage->get_object(key).get());
    std::uint64_t seen = 0;
    if (cache) {
      for (auto _ : state) seen += cache->get_account_info().state;
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}
BENCHMARK(account_get_account_info_between_processes)->UseRealTime();

}  // namespace
