// Costs of the reference holder and the callable on the paths the program
// takes all the time: copying a holder, and queueing a posted call.

#include <benchmark/benchmark.h>

#include "base/functional/ret_method.h"
#include "base/memory/acquirable.h"

namespace {

class item_t : public base::acquirable_t {
 public:
  void touch() { ++touched; }
  void take(base::auto_acquire_t<item_t>& other) { touched += other->touched; }
  int touched = 0;
};

using item_ref_t = base::auto_acquire_t<item_t>;

void holder_copy(benchmark::State& state) {
  item_ref_t item(new item_t);
  for (auto _ : state) {
    item_ref_t copy(item);
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(holder_copy);

// One holder copied by several threads at once: the shared lock and count.
void shared_holder_copy(benchmark::State& state) {
  static item_ref_t shared(new item_t);
  for (auto _ : state) {
    item_ref_t copy(shared);
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(shared_holder_copy)->Threads(1)->Threads(4)->Threads(8);

void holder_assign(benchmark::State& state) {
  item_ref_t a(new item_t), b(new item_t), target;
  bool flip = false;
  for (auto _ : state) {
    target = flip ? a : b;
    flip = !flip;
    benchmark::DoNotOptimize(target.get());
  }
}
BENCHMARK(holder_assign);

void method_copy_bound_member(benchmark::State& state) {
  item_t item;
  base::ret_method_t<void> call(&item, &item_t::touch);
  for (auto _ : state) {
    base::ret_method_t<void> copy(call);
    copy();
  }
  benchmark::DoNotOptimize(item.touched);
}
BENCHMARK(method_copy_bound_member);

// The record of bound values is allocated per copy.
void method_copy_bound_values(benchmark::State& state) {
  item_t item;
  base::ret_method_t<void> call(&item, &item_t::take, item_ref_t(new item_t));
  for (auto _ : state) {
    base::ret_method_t<void> copy(call);
    copy();
  }
  benchmark::DoNotOptimize(item.touched);
}
BENCHMARK(method_copy_bound_values);

}  // namespace
