// The fiber layer's costs next to the physical limit of a bare stack switch.

#include <benchmark/benchmark.h>

#include <boost/context/detail/fcontext.hpp>
#include <vector>

#include "fiber/core_msgs.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/stack.h"

namespace {

namespace ctx = boost::context::detail;

void bounce_back(ctx::transfer_t from) {
  for (;;) from = ctx::jump_fcontext(from.fctx, nullptr);
}

// Every benchmark here counts ping-pongs: control goes from A to B and back
// to A once per step, whatever lies between.

// The physical limit: a jump from A into B and straight back (two jumps).
void bare_switch_round_trip(benchmark::State& state) {
  fiber::fiber_stack_t stack;
  ctx::fcontext_t other = ctx::make_fcontext(stack.top(), stack.usable_size(), &bounce_back);
  for (auto _ : state) other = ctx::jump_fcontext(other, nullptr).fctx;
  state.counters["ping_pongs"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(bare_switch_round_trip);

// The limit of a design where every switch goes through a scheduler's
// context: A to the hub, the hub to B, B to the hub, the hub to A (four
// jumps), with nothing else done.
void bare_switch_through_hub(benchmark::State& state) {
  fiber::fiber_stack_t stack_a;
  fiber::fiber_stack_t stack_b;
  ctx::fcontext_t a = ctx::make_fcontext(stack_a.top(), stack_a.usable_size(), &bounce_back);
  ctx::fcontext_t b = ctx::make_fcontext(stack_b.top(), stack_b.usable_size(), &bounce_back);
  for (auto _ : state) {
    b = ctx::jump_fcontext(b, nullptr).fctx;
    a = ctx::jump_fcontext(a, nullptr).fctx;
  }
  state.counters["ping_pongs"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(bare_switch_through_hub);

// Two fibers yielding to each other through the scheduler: each step is one
// ping-pong, A yields, B runs and yields, A runs (four jumps).
void scheduler_yield_round_trip(benchmark::State& state) {
  fiber::scheduler_t scheduler;
  bool stop = false;
  // A message that stays in the mailbox keeps a fiber runnable on every pass.
  fiber::spawn(&scheduler, [&] {
    fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_done_msg_t));
    for (auto _ : state) fiber::yield();
    stop = true;
  });
  fiber::spawn(&scheduler, [&] {
    fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_done_msg_t));
    while (!stop) fiber::yield();
  });
  scheduler.run();
  state.counters["ping_pongs"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(scheduler_yield_round_trip);

class ball_msg_t : public fiber::message_t<ball_msg_t> {
 public:
  static constexpr const char msg_name[] = "ball_msg_t";
  explicit ball_msg_t(fiber::fiber_t* from) : sender(from) {}
  FIBER_MSG_FIELDS(sender)
  fiber::fiber_t* sender;
};

// One message bounced between two fibers, a new message object per delivery.
void message_ping_pong(benchmark::State& state) {
  fiber::scheduler_t scheduler;
  fiber::fiber_ref_t echo = fiber::spawn(&scheduler, [] {
    for (;;) {
      fiber::msg_ref_t msg = fiber::receive(true);
      auto* ball = fiber::msg_cast<ball_msg_t>(msg);
      if (!ball) return;
      fiber::post(ball->sender, fiber::msg_ref_t(new ball_msg_t(fiber::current())));
    }
  });
  fiber::spawn(&scheduler, [&] {
    fiber::fiber_t* self = fiber::current();
    for (auto _ : state) {
      fiber::post(echo.get(), fiber::msg_ref_t(new ball_msg_t(self)));
      fiber::receive(true);
    }
    fiber::post(echo.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
  });
  scheduler.run();
  state.counters["messages"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(message_ping_pong);

// 10,000 fibers that each sleep once on a timer: spawn, first run, timer
// list, firing and the end of every fiber.
void many_sleeping_fibers(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    fiber::scheduler_t scheduler;
    int woken = 0;
    for (int i = 0; i < count; ++i) {
      fiber::spawn(&scheduler, [&woken] {
        if (fiber::sleep(1)) ++woken;
      });
    }
    scheduler.run();
    if (woken != count) state.SkipWithError("a fiber did not wake");
  }
  state.counters["fibers"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(many_sleeping_fibers)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
