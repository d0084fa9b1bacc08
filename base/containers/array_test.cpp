/*
 * Tests array_t through its public interface: growth, positional insert and removal, exception
 * texts, copying, moving and iteration. Tests that care about element lifetimes store tracked_t,
 * whose constructors and destructor share one live count, and the array_test fixture requires that
 * count to be zero after each test. The helpers listed and values turn an array into a
 * std::vector, so that whole contents compare in one assertion. Several tests loop over a table of
 * cases and build a fresh array for each row.
 */
#include "base/containers/array.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/error/exception.h"

namespace base::data {
namespace {

// Counts live objects, so that a lost or doubled destruction shows up.
struct tracked_t {
  static inline int live = 0;
  explicit tracked_t(int v = 0) : value(v) { ++live; }
  tracked_t(const tracked_t& other) : value(other.value) { ++live; }
  // The source is marked -1 but still counts as live, because its own destructor will take one off
  // later. An array that kept a moved-from element would show the -1 in values().
  tracked_t(tracked_t&& other) noexcept : value(other.value) {
    other.value = -1;
    ++live;
  }
  // Assignment leaves the count alone, since no object begins or ends here.
  tracked_t& operator=(const tracked_t&) = default;
  tracked_t& operator=(tracked_t&& other) noexcept {
    value = other.value;
    other.value = -1;
    return *this;
  }
  ~tracked_t() { --live; }
  int value;
};

class array_test : public ::testing::Test {
 protected:
  // Runs after the test body, when its local arrays are already destroyed. The count is static and
  // is not reset, so an imbalance can also fail later tests in the same process.
  void TearDown() override { EXPECT_EQ(tracked_t::live, 0); }
};

template <class T>
std::vector<T> listed(const array_t<T>& array) {
  return std::vector<T>(array.begin(), array.end());
}

// Reads the numbers out instead of copying the elements: tracked_t has no equality operator, and
// copies would disturb the live count.
std::vector<int> values(const array_t<tracked_t>& array) {
  std::vector<int> out;
  for (const auto& item : array) out.push_back(item.value);
  return out;
}

TEST_F(array_test, appending_doubles_the_capacity_from_one) {
  array_t<int> array;
  EXPECT_EQ(array.capacity(), 0u);
  // Entry i is the capacity after i + 1 appends. Growth happens only when the array is full: the
  // fifth append finds 4 of 4 used and goes to 8, the ninth goes to 16.
  const uint32_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
  for (uint32_t i = 0; i < 9; ++i) {
    array.append(static_cast<int>(i));
    EXPECT_EQ(array.capacity(), expected[i]) << "after " << i + 1;
  }
  EXPECT_EQ(listed(array), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(array_test, insert_shifts_the_tail_up) {
  struct case_t {
    uint32_t index;
    std::vector<int> expected;
  };
  const case_t cases[] = {
      {0, {9, 1, 2, 3}},
      {1, {1, 9, 2, 3}},
      {2, {1, 2, 9, 3}},
      {3, {1, 2, 3, 9}},
  };
  for (const auto& c : cases) {
    array_t<tracked_t> array;
    for (int v : {1, 2, 3}) array.emplace_back(v);
    EXPECT_EQ(array.insert(tracked_t(9), c.index).value, 9);
    EXPECT_EQ(values(array), c.expected) << "index " << c.index;
    // Three elements plus the inserted one. The temporary tracked_t(9) died at the end of its own
    // statement, so a fifth live object would be one left over from the shift.
    EXPECT_EQ(tracked_t::live, 4);
  }
}

TEST_F(array_test, make_room_reports_whether_the_slot_must_be_assigned) {
  array_t<std::string> array{"a", "b"};
  EXPECT_FALSE(array.make_room(2));  // at count: raw storage
  // The slot is already counted but holds no string yet, so it must be constructed in place.
  // Assigning would run on an object that doesn't exist.
  new (&array.data()[2]) std::string("c");
  EXPECT_TRUE(array.make_room(0));  // inside: a moved-from element
  // Slot 0 still holds a live string after the shift, so it is assigned; constructing over it
  // would skip a destructor.
  array.at(0) = "z";
  EXPECT_EQ(listed(array), (std::vector<std::string>{"z", "a", "b", "c"}));
  // With four elements, 4 is the last index allowed and 5 the first refused. The refused call must
  // not change the count.
  EXPECT_THROW(array.make_room(5), invalid_argument_exception_t);
  EXPECT_EQ(array.count(), 4u);
}

TEST_F(array_test, insert_into_an_empty_array_gives_capacity_one) {
  array_t<int> array;
  array.insert(5, 0);
  EXPECT_EQ(array.capacity(), 1u);
  EXPECT_EQ(array.front(), 5);
}

TEST_F(array_test, index_errors_name_the_parameter_and_value) {
  array_t<int> array{1, 2, 3};
  // The const reference selects the const overload of at.
  const array_t<int>& view = array;
  struct case_t {
    std::function<void()> call;
    const char* text;
  };
  // Index 3 equals the count. That is out of range for access and removal but valid for insert,
  // where it means the end, so the first bad index for insert is 4.
  const case_t cases[] = {
      {[&] { array.at(3); }, "The invalid value \"3\" was passed as parameter \"index\"."},
      {[&] { view.at(7); }, "The invalid value \"7\" was passed as parameter \"index\"."},
      {[&] { array[3]; }, "The invalid value \"3\" was passed as parameter \"index\"."},
      {[&] { array.remove_at(3); }, "The invalid value \"3\" was passed as parameter \"index\"."},
      {[&] { array.insert(0, 4); }, "The invalid value \"4\" was passed as parameter \"index\"."},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Records the failure and goes on, so the remaining cases still run; FAIL would return from
      // the test.
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const invalid_argument_exception_t& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  EXPECT_EQ(listed(array), (std::vector<int>{1, 2, 3}));
}

TEST_F(array_test, front_and_back_of_an_empty_array_throw) {
  array_t<int> array;
  try {
    array.front();
    FAIL() << "no exception";
  } catch (const invalid_state_exception_t& e) {
    EXPECT_STREQ(e.what(), "Get first on empty container.");
  }
  try {
    array.back();
    FAIL() << "no exception";
  } catch (const invalid_state_exception_t& e) {
    EXPECT_STREQ(e.what(), "Get last on empty container.");
  }
  array.append(1);
  array.append(2);
  EXPECT_EQ(array.front(), 1);
  EXPECT_EQ(array.back(), 2);
}

TEST_F(array_test, remove_at_moves_the_later_elements_down) {
  struct case_t {
    uint32_t index;
    std::vector<int> expected;
  };
  // First, second and last position; removing index 3 leaves no later element to move.
  const case_t cases[] = {{0, {2, 3, 4}}, {1, {1, 3, 4}}, {3, {1, 2, 3}}};
  for (const auto& c : cases) {
    array_t<tracked_t> array;
    for (int v : {1, 2, 3, 4}) array.emplace_back(v);
    array.remove_at(c.index);
    EXPECT_EQ(values(array), c.expected) << "index " << c.index;
    EXPECT_EQ(tracked_t::live, 3);
    EXPECT_EQ(array.capacity(), 4u);
  }
}

TEST_F(array_test, append_of_an_array_reallocates_at_most_once) {
  struct case_t {
    uint32_t existing;
    uint32_t capacity;  // set before appending, 0 for none
    uint32_t added;
    uint32_t expected_capacity;
  };
  // The expected capacities start at 5 when there is none and double until the sum fits: 12
  // elements need 5, 10, 20, and 3 + 3 at capacity 5 gives 10. Appending an empty array still
  // yields 5, whereas single appends start from 1.
  const case_t cases[] = {
      {0, 0, 3, 5}, {0, 0, 12, 20}, {0, 0, 5, 5}, {3, 5, 3, 10}, {2, 8, 3, 8}, {0, 0, 0, 5},
  };
  for (const auto& c : cases) {
    array_t<int> array;
    if (c.capacity) array.set_capacity(c.capacity);
    for (uint32_t i = 0; i < c.existing; ++i) array.append(static_cast<int>(i));
    array_t<int> other;
    for (uint32_t i = 0; i < c.added; ++i) other.append(static_cast<int>(100 + i));
    const int* before = array.data();
    array.append(other);
    EXPECT_EQ(array.capacity(), c.expected_capacity)
        << c.existing << " + " << c.added << " at capacity " << c.capacity;
    EXPECT_EQ(array.count(), c.existing + c.added);
    // True only for the row that starts at capacity 8, where 2 + 3 elements fit and the storage
    // must stay where it is.
    if (c.capacity == c.expected_capacity) {
      EXPECT_EQ(array.data(), before);
    }
    // The row that adds nothing leaves the array empty, and back() would throw.
    if (c.added) {
      EXPECT_EQ(array.back(), static_cast<int>(100 + c.added - 1));
    }
  }
}

TEST_F(array_test, append_of_itself_throws_and_changes_nothing) {
  array_t<int> array{1, 2};
  try {
    array.append(array);
    FAIL() << "no exception";
  } catch (const invalid_argument_exception_t& e) {
    EXPECT_STREQ(e.what(), "An invalid argument was passed as parameter \"other\".");
  }
  EXPECT_EQ(listed(array), (std::vector<int>{1, 2}));
}

TEST_F(array_test, set_capacity_keeps_what_fits_and_destroys_the_rest) {
  array_t<tracked_t> array;
  for (int v = 0; v < 5; ++v) array.emplace_back(v);
  array.set_capacity(2);
  EXPECT_EQ(array.capacity(), 2u);
  EXPECT_EQ(values(array), (std::vector<int>{0, 1}));
  EXPECT_EQ(tracked_t::live, 2);
  array.set_capacity(0);
  // A request for 0 is raised to 1, so the first element survives.
  EXPECT_EQ(array.capacity(), 1u);
  EXPECT_EQ(values(array), std::vector<int>{0});
  array.set_capacity(10);
  EXPECT_EQ(values(array), std::vector<int>{0});
}

TEST_F(array_test, inserting_an_own_element_survives_reallocation) {
  array_t<std::string> array{"first", "second"};
  // The array must be full here, or the insert below would not have to reallocate and the test
  // would prove less.
  ASSERT_EQ(array.capacity(), array.count());
  // The argument refers to an element of this array, in storage that the insert replaces. Its
  // value has to be secured before that storage goes away.
  array.insert(array[0], 0);
  array.append(array[2]);
  EXPECT_EQ(listed(array), (std::vector<std::string>{"first", "first", "second", "second"}));
}

TEST_F(array_test, copies_are_independent_and_moves_take_the_storage) {
  array_t<std::string> array{"a", "b", "c"};
  array_t<std::string> copy(array);
  copy.at(0) = "x";
  EXPECT_EQ(array.at(0), "a");
  EXPECT_EQ(copy.capacity(), 3u);

  const std::string* storage = array.data();
  array_t<std::string> moved(std::move(array));
  // The same address shows that the buffer changed hands and no element was copied.
  EXPECT_EQ(moved.data(), storage);
  EXPECT_TRUE(array.empty());  // NOLINT: checking the moved-from state
  array.append("again");
  EXPECT_EQ(array.count(), 1u);

  copy = moved;
  EXPECT_EQ(listed(copy), (std::vector<std::string>{"a", "b", "c"}));
  copy = std::move(moved);
  EXPECT_EQ(copy.count(), 3u);
}

TEST_F(array_test, clear_releases_everything_and_the_array_grows_again) {
  array_t<tracked_t> array;
  for (int v = 0; v < 3; ++v) array.emplace_back(v);
  array.clear();
  EXPECT_EQ(tracked_t::live, 0);
  // Unlike set_capacity(0), which keeps one slot, clear gives the storage up, and growth starts
  // again from 1.
  EXPECT_EQ(array.capacity(), 0u);
  EXPECT_EQ(array.data(), nullptr);
  array.emplace_back(7);
  EXPECT_EQ(array.capacity(), 1u);
  EXPECT_EQ(values(array), std::vector<int>{7});
}

TEST_F(array_test, range_for_reaches_and_changes_every_element) {
  array_t<int> array{1, 2, 3};
  for (int& value : array) value *= 2;
  int sum = 0;
  for (int value : array) sum += value;
  EXPECT_EQ(sum, 12);
  array_t<int> empty;
  // The body must not run, since an empty array has nothing between begin and end.
  for (int value : empty) ADD_FAILURE() << value;
}

}  // namespace
}  // namespace base::data
