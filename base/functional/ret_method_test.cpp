#include "base/functional/ret_method.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error/exception.h"
#include "base/memory/acquirable.h"

namespace {

static_assert(base::ret_method_t<void>::inline_size == 64);
static_assert(base::ret_method_t<int(int, int)>::inline_size == 64);
static_assert(base::compact_method_t<void(int*)>::inline_size == 32);
static_assert(sizeof(base::compact_method_t<void(int*)>) == 40);
static_assert(sizeof(base::ret_method_t<void>) == 80);

class counter_t {
 public:
  void bump() { ++calls; }
  int add(int a, int b) { return a + b + offset; }
  int get() const { return calls; }
  virtual int which() { return 1; }
  virtual ~counter_t() = default;
  int calls = 0;
  int offset = 0;
};

class derived_counter_t : public counter_t {
 public:
  int which() override { return 2; }
};

int g_free_calls = 0;
void free_bump() { ++g_free_calls; }
int triple(int x) { return 3 * x; }

TEST(ret_method, empty_callable_is_inert) {
  base::ret_method_t<void> empty;
  EXPECT_FALSE(empty.is_valid());
  EXPECT_FALSE(empty);
  EXPECT_FALSE(empty.is_bound());
  EXPECT_FALSE(empty.is_bound_to(&empty));
  empty.invoke_if_valid();  // nothing happens
  EXPECT_THROW(empty.invoke(), base::invalid_state_exception_t);

  base::ret_method_t<int(int)> empty_int(nullptr);
  EXPECT_EQ(empty_int.invoke_if_valid(5), 0);

  // Null code gives an empty callable rather than one that crashes later.
  void (*no_function)() = nullptr;
  EXPECT_FALSE(base::ret_method_t<void>(no_function).is_valid());
  counter_t c;
  void (counter_t::*no_member)() = nullptr;
  EXPECT_FALSE(base::ret_method_t<void>(&c, no_member).is_valid());
}

TEST(ret_method, each_kind_calls_its_code_and_reports_its_target) {
  counter_t obj;
  counter_t other;
  g_free_calls = 0;
  struct case_t {
    const char* name;
    base::ret_method_t<void> call;
    bool bound;
  };
  const case_t cases[] = {
      {"member", base::ret_method_t<void>(&obj, &counter_t::bump), true},
      {"member with values", base::ret_method_t<void>(&obj, &counter_t::add, 1, 2), true},
      {"free function", base::ret_method_t<void>(&free_bump), false},
      {"function object", base::ret_method_t<void>([&obj] { obj.bump(); }), false},
  };
  for (const case_t& c : cases) {
    const int before = obj.calls + g_free_calls;
    EXPECT_TRUE(c.call.is_valid()) << c.name;
    c.call.invoke();
    c.call();
    const int bumps = (std::string(c.name) == "member with values") ? 0 : 2;
    EXPECT_EQ(obj.calls + g_free_calls - before, bumps) << c.name;
    EXPECT_EQ(c.call.is_bound(), c.bound) << c.name;
    EXPECT_EQ(c.call.is_bound_to(&obj), c.bound) << c.name;
    EXPECT_FALSE(c.call.is_bound_to(&other)) << c.name;
    EXPECT_FALSE(c.call.is_bound_to(nullptr)) << c.name;
  }
}

TEST(ret_method, results_and_arguments_pass_through) {
  counter_t obj;
  obj.offset = 100;
  base::ret_method_t<int(int, int)> add(&obj, &counter_t::add);
  EXPECT_EQ(add(1, 2), 103);
  // Bound values come first, the call's arguments after them.
  base::ret_method_t<int(int)> add_to_five(&obj, &counter_t::add, 5);
  EXPECT_EQ(add_to_five(7), 112);
  base::ret_method_t<int(int)> free(&triple);
  EXPECT_EQ(free(4), 12);
  const counter_t* reader = &obj;
  base::ret_method_t<int> get(reader, &counter_t::get);
  obj.calls = 9;
  EXPECT_EQ(get(), 9);
  EXPECT_TRUE(get.is_bound_to(&obj));
}

TEST(ret_method, virtual_member_resolves_at_call_time) {
  derived_counter_t derived;
  counter_t* as_base = &derived;
  base::ret_method_t<int> which(as_base, &counter_t::which);
  EXPECT_EQ(which(), 2);
}

// A member function that changes a bound value: the record's copy changes,
// and every copy of the callable has a record of its own.
class recorder_t {
 public:
  void append(std::string& log, int n) {
    log += std::to_string(n);
    last = log;
  }
  std::string last;
};

TEST(ret_method, bound_values_live_in_a_record_per_copy) {
  recorder_t rec;
  std::string outside = "x";
  base::ret_method_t<void(int)> first(&rec, &recorder_t::append, outside);
  first(1);
  first(2);
  EXPECT_EQ(rec.last, "x12");
  base::ret_method_t<void(int)> second(first);
  second(3);
  EXPECT_EQ(rec.last, "x123");
  first(4);
  EXPECT_EQ(rec.last, "x124");
  EXPECT_EQ(outside, "x");  // bound by value
}

class target_t : public base::acquirable_t {
 public:
  ~target_t() override { ++*destroyed_; }
  explicit target_t(int* destroyed) : destroyed_(destroyed) {}

 private:
  int* destroyed_;
};
using target_ref_t = base::auto_acquire_t<target_t>;

class poster_t {
 public:
  void deliver(target_ref_t& a, target_ref_t& b) {
    last_a = a.get();
    last_b = b.get();
  }
  target_t* last_a = nullptr;
  target_t* last_b = nullptr;
};

TEST(ret_method, copies_hold_their_own_counted_references) {
  int destroyed = 0;
  poster_t poster;
  target_t* a = new target_t(&destroyed);
  target_t* b = new target_t(&destroyed);
  auto first =
      new base::ret_method_t<void>(&poster, &poster_t::deliver, target_ref_t(a), target_ref_t(b));
  EXPECT_EQ(a->ref_count(), 1u);
  base::ret_method_t<void> copy(*first);
  EXPECT_EQ(a->ref_count(), 2u);
  EXPECT_EQ(b->ref_count(), 2u);
  delete first;
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(a->ref_count(), 1u);
  copy();
  EXPECT_EQ(poster.last_a, a);
  EXPECT_EQ(poster.last_b, b);

  base::ret_method_t<void> assigned;
  assigned = copy;
  EXPECT_EQ(b->ref_count(), 2u);
  // Assigning an empty callable lets go of what the old binding held.
  copy = base::ret_method_t<void>();
  assigned = base::ret_method_t<void>();
  EXPECT_EQ(destroyed, 2);
}

TEST(ret_method, assignment_replaces_the_binding) {
  counter_t x, y;
  base::ret_method_t<void> call(&x, &counter_t::bump);
  base::ret_method_t<void> other(&y, &counter_t::bump);
  call = other;
  call();
  EXPECT_EQ(x.calls, 0);
  EXPECT_EQ(y.calls, 1);
  EXPECT_TRUE(call.is_bound_to(&y));
  auto& same = call;
  call = same;
  EXPECT_TRUE(call.is_bound_to(&y));
  call.reset();
  EXPECT_FALSE(call.is_valid());
}

TEST(compact_method, binds_members_and_functions_without_a_target) {
  counter_t obj;
  obj.offset = 10;
  base::compact_method_t<int(int, int)> add(&obj, &counter_t::add);
  EXPECT_TRUE(add.is_valid());
  EXPECT_EQ(add(2, 3), 15);
  base::compact_method_t<int(int, int)> copy(add);
  obj.offset = 20;
  EXPECT_EQ(copy.invoke(1, 1), 22);

  int seen = 0;
  base::compact_method_t<void(int*)> handler([&seen](int* flag) { seen = *flag; });
  int one = 1;
  handler(&one);
  EXPECT_EQ(seen, 1);

  base::compact_method_t<void(int*)> empty;
  EXPECT_FALSE(empty.is_valid());
  empty.invoke_if_valid(&one);
  EXPECT_THROW(empty.invoke(&one), base::invalid_state_exception_t);
  handler = empty;
  EXPECT_FALSE(handler);
}

}  // namespace
