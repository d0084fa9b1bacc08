#include "fiber/context.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A context whose body is a std::function-free script: each test supplies a
// plain function and a pointer to its own state.
struct harness_t {
  fiber::fiber_stack_t stack;
  fiber::context_t context;
  harness_t(fiber::context_t::entry_t entry, void* arg) : context(stack, entry, arg) {}
};

struct trace_t {
  std::vector<std::string> steps;
  fiber::context_t* context = nullptr;
};

TEST(fiber_stack, maps_whole_pages_with_a_guard_page_inside) {
  const std::size_t page = fiber::fiber_stack_t::page_size();
  struct case_t {
    std::size_t requested, expected;
  } cases[] = {
      {0x80000, 0x80000},
      {0x80000 + page - 1, 0x80000},  // rounded down, not up
      {3 * page + 1, 3 * page},
      {1, 2 * page},  // never less than the guard and one usable page
  };
  for (const auto& c : cases) {
    fiber::fiber_stack_t stack(c.requested);
    EXPECT_EQ(stack.size(), c.expected) << c.requested;
    EXPECT_EQ(stack.guard_size(), page);
    EXPECT_EQ(stack.usable_size(), c.expected - page);
    EXPECT_EQ(static_cast<char*>(stack.top()) - static_cast<char*>(stack.base()),
              static_cast<std::ptrdiff_t>(c.expected));
    // The usable part is writable right up to the top.
    static_cast<volatile char*>(stack.top())[-1] = 1;
    static_cast<volatile char*>(stack.usable_bottom())[0] = 1;
  }
}

TEST(fiber_stack_death, the_lowest_page_is_inaccessible) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fiber::fiber_stack_t stack;
        static_cast<volatile char*>(stack.base())[16] = 1;
      },
      "");
}

void ping_entry(void* arg) {
  auto* trace = static_cast<trace_t*>(arg);
  trace->steps.push_back("a1");
  trace->context->suspend();
  trace->steps.push_back("a2");
  trace->context->suspend();
  trace->steps.push_back("a3");
  trace->context->finish();
}

TEST(fiber_context, runs_on_its_own_stack_until_each_switch) {
  trace_t trace;
  harness_t h(&ping_entry, &trace);
  trace.context = &h.context;
  EXPECT_FALSE(h.context.started());

  h.context.resume();
  trace.steps.push_back("s1");
  h.context.resume();
  trace.steps.push_back("s2");
  EXPECT_FALSE(h.context.finished());
  h.context.resume();
  trace.steps.push_back("s3");

  EXPECT_TRUE(h.context.finished());
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"a1", "s1", "a2", "s2", "a3", "s3"}));
}

void stack_address_entry(void* arg) {
  auto* t = static_cast<std::pair<fiber::context_t*, char*>*>(arg);
  char local = 0;
  t->second = &local;
  t->first->finish();
}

TEST(fiber_context, the_body_runs_inside_the_mapping) {
  fiber::fiber_stack_t stack;
  std::pair<fiber::context_t*, char*> state{nullptr, nullptr};
  fiber::context_t context(stack, &stack_address_entry, &state);
  state.first = &context;
  context.resume();
  ASSERT_NE(state.second, nullptr);
  EXPECT_GT(state.second, static_cast<char*>(stack.usable_bottom()));
  EXPECT_LT(state.second, static_cast<char*>(stack.top()));
}

struct rounding_t {
  fiber::context_t* context = nullptr;
  int seen_after_resume = -1;
};

void rounding_entry(void* arg) {
  auto* r = static_cast<rounding_t*>(arg);
  std::fesetround(FE_UPWARD);
  r->context->suspend();
  r->seen_after_resume = std::fegetround();
  std::fesetround(FE_TONEAREST);
  r->context->finish();
}

TEST(fiber_context, floating_point_control_state_stays_with_its_context) {
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  rounding_t r;
  harness_t h(&rounding_entry, &r);
  r.context = &h.context;

  h.context.resume();
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);  // the body's mode did not leak out
  std::fesetround(FE_DOWNWARD);
  h.context.resume();
  EXPECT_EQ(r.seen_after_resume, FE_UPWARD);  // nor did ours leak in
  EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
  std::fesetround(FE_TONEAREST);
}

struct exceptions_t {
  fiber::context_t* context = nullptr;
  std::string inner_seen_after_resume;
  int inner_uncaught_while_suspended = -1;
};

std::string current_message() {
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "?";
  }
}

void exceptions_entry(void* arg) {
  auto* e = static_cast<exceptions_t*>(arg);
  try {
    throw std::runtime_error("inner");
  } catch (...) {
    e->context->suspend();  // switched out inside a handler
    e->inner_seen_after_resume = current_message();
  }
  e->context->finish();
}

TEST(fiber_context, each_side_keeps_its_own_caught_exceptions) {
  exceptions_t e;
  harness_t h(&exceptions_entry, &e);
  e.context = &h.context;

  try {
    throw std::runtime_error("outer");
  } catch (...) {
    h.context.resume();  // the body now sits in its own handler
    EXPECT_EQ(current_message(), "outer");
    EXPECT_EQ(std::uncaught_exceptions(), 0);
  }
  // Our handler has ended while the body's is still open.
  EXPECT_EQ(std::current_exception(), nullptr);
  h.context.resume();
  EXPECT_EQ(e.inner_seen_after_resume, "inner");
  EXPECT_TRUE(h.context.finished());
  EXPECT_EQ(std::current_exception(), nullptr);
}

void throwing_entry(void* arg) {
  auto* caught = static_cast<std::pair<fiber::context_t*, int>*>(arg);
  for (int i = 0; i < 3; ++i) {
    try {
      throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
      ++caught->second;
    }
    caught->first->suspend();
  }
  caught->first->finish();
}

TEST(fiber_context, many_contexts_interleave) {
  constexpr int count = 50;
  std::vector<std::unique_ptr<harness_t>> contexts;
  std::vector<std::pair<fiber::context_t*, int>> state(count, {nullptr, 0});
  for (int i = 0; i < count; ++i) {
    contexts.push_back(std::make_unique<harness_t>(&throwing_entry, &state[i]));
    state[i].first = &contexts.back()->context;
  }
  for (int round = 0; round < 4; ++round)
    for (auto& c : contexts) c->context.resume();
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(state[i].second, 3);
    EXPECT_TRUE(contexts[i]->context.finished());
  }
}

}  // namespace
