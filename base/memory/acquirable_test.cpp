#include "base/memory/acquirable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts constructions and destructions of the tracked objects of one test.
struct tally_t {
  std::atomic<int> alive{0};
  std::atomic<int> deleted{0};
};

class tracked_t : public base::acquirable_t {
 public:
  explicit tracked_t(tally_t& tally, int id = 0) : id(id), tally_(tally) { ++tally_.alive; }
  ~tracked_t() override {
    --tally_.alive;
    ++tally_.deleted;
  }
  const int id;

 private:
  tally_t& tally_;
};

// Only the derived destructor tells the tally; deleting through the base
// alone would leave it untouched.
class derived_t : public tracked_t {
 public:
  using tracked_t::tracked_t;
  ~derived_t() override { derived_destroyed = true; }
  static inline bool derived_destroyed = false;
};

using ref_t = base::auto_acquire_t<tracked_t>;

// Holders are passed by value everywhere: a pointer and a lock word.
static_assert(sizeof(ref_t) == 2 * sizeof(void*));

TEST(acquirable, counts_from_zero_and_deletes_at_zero) {
  tally_t tally;
  auto* obj = new tracked_t(tally);
  EXPECT_EQ(obj->ref_count(), 0u);
  EXPECT_EQ(obj->add_ref(), 1u);
  EXPECT_EQ(obj->add_ref(), 2u);
  EXPECT_EQ(obj->release(), 1u);
  EXPECT_EQ(tally.deleted, 0);
  EXPECT_EQ(obj->release(), 0u);
  EXPECT_EQ(tally.deleted, 1);
}

struct point_t : base::acquirable_t {
  int x = 0;
};

TEST(acquirable, copy_of_an_object_starts_unowned) {
  base::auto_acquire_t<point_t> a(new point_t);
  a->x = 4;
  base::auto_acquire_t<point_t> b(new point_t(*a));
  EXPECT_EQ(b->x, 4);
  EXPECT_EQ(a->ref_count(), 1u);
  EXPECT_EQ(b->ref_count(), 1u);
  base::auto_acquire_t<point_t> keep(b);
  *b = *a;  // assignment copies the value, never the count
  EXPECT_EQ(b->ref_count(), 2u);
  EXPECT_EQ(a->ref_count(), 1u);
}

TEST(auto_acquire, adopting_a_fresh_object_and_letting_go_deletes_it_once) {
  tally_t tally;
  derived_t::derived_destroyed = false;
  {
    base::auto_acquire_t<derived_t> holder(new derived_t(tally));
    EXPECT_EQ(holder->ref_count(), 1u);
    EXPECT_TRUE(holder);
  }
  EXPECT_EQ(tally.deleted, 1);
  EXPECT_EQ(tally.alive, 0);
  EXPECT_TRUE(derived_t::derived_destroyed);
}

TEST(auto_acquire, empty_holders_touch_no_count) {
  ref_t empty;
  ref_t copy(empty);
  EXPECT_FALSE(copy);
  EXPECT_EQ(copy.get(), nullptr);
  EXPECT_TRUE(copy == nullptr);
  ref_t from_null(nullptr);
  from_null = empty;
  EXPECT_FALSE(from_null);
}

TEST(auto_acquire, copies_each_own_one_reference) {
  tally_t tally;
  ref_t a(new tracked_t(tally));
  {
    ref_t b(a);
    ref_t c;
    c = b;
    EXPECT_EQ(a->ref_count(), 3u);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b == c.get());
  }
  EXPECT_EQ(a->ref_count(), 1u);
  EXPECT_EQ(tally.deleted, 0);
}

TEST(auto_acquire, assigning_the_same_object_changes_no_count) {
  tally_t tally;
  tracked_t* shared = new tracked_t(tally);
  ref_t keep(shared);
  struct case_t {
    const char* name;
    tracked_t* target;
    tracked_t* source;
  };
  const case_t cases[] = {{"same object", shared, shared}, {"both empty", nullptr, nullptr}};
  for (const case_t& c : cases) {
    ref_t target(c.target), source(c.source);
    const std::uint32_t before = shared->ref_count();
    target = source;
    EXPECT_EQ(shared->ref_count(), before) << c.name;
    EXPECT_EQ(target.get(), c.source) << c.name;
    ref_t& same = target;
    target = same;  // self-assignment, also no change
    EXPECT_EQ(shared->ref_count(), before) << c.name;
  }
  EXPECT_EQ(tally.deleted, 0);
}

using any_ref_t = base::auto_acquire_t<base::acquirable_t>;

// Looks, while being destroyed, at the holders of the assignment that dropped
// it: the target must already hold the new object, and copying from either
// holder must go through, which it would not while this thread still held
// one of their locks.
class probe_t : public base::acquirable_t {
 public:
  struct seen_t {
    int deletions = 0;
    const base::acquirable_t* target_held = nullptr;
    bool copied_both = false;
  };
  probe_t(any_ref_t& target, any_ref_t& source, seen_t& seen)
      : target_(target), source_(source), seen_(seen) {}
  ~probe_t() override {
    ++seen_.deletions;
    seen_.target_held = target_.get();
    any_ref_t from_target(target_);
    any_ref_t from_source(source_);
    seen_.copied_both = true;
  }

 private:
  any_ref_t& target_;
  any_ref_t& source_;
  seen_t& seen_;
};

TEST(auto_acquire, dropping_the_last_reference_deletes_after_the_assignment) {
  tally_t tally;
  for (bool replace_with_object : {false, true}) {
    any_ref_t target, source;
    base::acquirable_t* replacement = replace_with_object ? new tracked_t(tally) : nullptr;
    source = replacement;
    probe_t::seen_t seen;
    target = new probe_t(target, source, seen);
    target = source;
    EXPECT_EQ(seen.deletions, 1) << replace_with_object;
    EXPECT_EQ(seen.target_held, replacement) << replace_with_object;
    EXPECT_TRUE(seen.copied_both) << replace_with_object;
    EXPECT_EQ(target.get(), replacement);
    if (replacement) {
      EXPECT_EQ(replacement->ref_count(), 2u);
    }
  }
  EXPECT_EQ(tally.alive, 0);
}

TEST(auto_acquire, converts_from_derived_holders_and_moves_without_counting) {
  tally_t tally;
  base::auto_acquire_t<derived_t> derived(new derived_t(tally, 5));
  ref_t base_ref(derived);
  EXPECT_EQ(derived->ref_count(), 2u);
  EXPECT_TRUE(base_ref == derived);

  ref_t moved(std::move(base_ref));
  EXPECT_FALSE(base_ref);  // NOLINT: checking the moved-from state on purpose
  EXPECT_EQ(moved->ref_count(), 2u);

  ref_t target(new tracked_t(tally, 6));
  target = std::move(moved);  // the old target dies here
  EXPECT_EQ(tally.deleted, 1);
  EXPECT_EQ(target->id, 5);
  EXPECT_EQ(target->ref_count(), 2u);
  EXPECT_EQ((*target).id, 5);
}

TEST(auto_acquire, ordering_and_hash_follow_the_pointer) {
  tally_t tally;
  ref_t a(new tracked_t(tally)), b(new tracked_t(tally));
  EXPECT_NE(a, b);
  EXPECT_EQ((a < b), (a.get() < b.get()));
  EXPECT_EQ(std::hash<ref_t>{}(a), std::hash<tracked_t*>{}(a.get()));
  a.reset();
  EXPECT_EQ(tally.deleted, 1);
  EXPECT_TRUE(nullptr == a);
}

struct file_list_t {
  std::vector<int> ids;
  std::size_t count() const { return ids.size(); }
};

TEST(make_acquirable, shares_an_immutable_value_between_holders) {
  using shared_list_t = base::make_acquirable_t<file_list_t>;
  base::auto_acquire_t<const shared_list_t> list(new shared_list_t(file_list_t{{1, 2, 3}}));
  base::auto_acquire_t<const shared_list_t> copy(list);
  EXPECT_EQ(list->count(), 3u);
  EXPECT_EQ(copy->value().ids[2], 3);
  EXPECT_EQ(list->ref_count(), 2u);

  base::auto_acquire_t<base::make_acquirable_t<int>> number(new base::make_acquirable_t<int>(42));
  EXPECT_EQ(number->value(), 42);
}

// One shared holder, copied from and assigned to by 8 threads, and two holders
// assigned from each other at the same time. Every object must be deleted
// exactly once and never used after deletion (the sanitizers check the
// latter).
TEST(auto_acquire, shared_holders_survive_concurrent_copy_and_assignment) {
  tally_t tally;
  ref_t shared(new tracked_t(tally, 0));
  ref_t other(new tracked_t(tally, 1));
  constexpr int threads = 8, rounds = 4000;
  std::atomic<int> bad_reads{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        ref_t local(shared);
        if (!local || local->id < 0) ++bad_reads;
        switch ((i + t) % 4) {
          case 0:
            shared = ref_t(new tracked_t(tally, i));
            break;
          case 1:
            shared = other;
            break;
          case 2:
            other = shared;
            break;
          default:
            local = shared;
            if (!local) ++bad_reads;
            break;
        }
      }
    });
  }
  for (std::thread& t : pool) t.join();
  EXPECT_EQ(bad_reads, 0);
  shared.reset();
  other.reset();
  EXPECT_EQ(tally.alive, 0);
}

}  // namespace
