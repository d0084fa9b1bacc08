#include "base/containers/list.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error/exception.h"

namespace base::data {
namespace {

template <class T>
std::vector<T> listed(const list_t<T>& list) {
  std::vector<T> out;
  for (const T& value : list) out.push_back(value);
  return out;
}

TEST(list, insert_links_the_node_at_its_position_from_either_end) {
  struct case_t {
    uint32_t index;
    std::vector<int> expected;
  };
  const case_t cases[] = {
      {0, {9, 1, 2, 3, 4}}, {1, {1, 9, 2, 3, 4}}, {2, {1, 2, 9, 3, 4}},
      {3, {1, 2, 3, 9, 4}}, {4, {1, 2, 3, 4, 9}},
  };
  for (const auto& c : cases) {
    list_t<int> list{1, 2, 3, 4};
    EXPECT_EQ(list.insert(9, c.index), 9);
    EXPECT_EQ(listed(list), c.expected) << "index " << c.index;
    EXPECT_EQ(list.count(), 5u);
    // The prev links agree with the next links.
    EXPECT_EQ(list.back(), c.expected.back());
    list.pop_back();
    std::vector<int> without_last(c.expected.begin(), c.expected.end() - 1);
    EXPECT_EQ(listed(list), without_last);
  }
}

TEST(list, insert_past_the_count_throws_and_changes_nothing) {
  list_t<int> list{1, 2, 3, 4};
  try {
    list.insert(9, 5);
    FAIL() << "no exception";
  } catch (const invalid_argument_exception_t& e) {
    EXPECT_STREQ(e.what(), "The invalid value \"5\" was passed as parameter \"index\".");
  }
  EXPECT_EQ(listed(list), (std::vector<int>{1, 2, 3, 4}));

  list_t<int> empty;
  EXPECT_THROW(empty.insert(1, 1), invalid_argument_exception_t);
  empty.insert(1, 0);
  EXPECT_EQ(listed(empty), std::vector<int>{1});
}

TEST(list, insert_gives_the_stored_value) {
  list_t<std::string> list;
  list.insert("a", 0) += "!";
  std::string moved = "b";
  list.insert(std::move(moved), 1);
  EXPECT_EQ(listed(list), (std::vector<std::string>{"a!", "b"}));
}

TEST(list, front_and_back_of_an_empty_list_throw_their_own_texts) {
  list_t<int> list;
  const list_t<int>& view = list;
  struct case_t {
    std::function<void()> call;
    const char* text;
  };
  const case_t cases[] = {
      {[&] { list.front(); }, "Get first on empty container."},
      {[&] { list.back(); }, "Get last on empty container."},
      {[&] { view.front(); }, "Get first on empty container."},
      {[&] { view.back(); }, "Get last on empty container."},
      {[&] { list.pop_front(); }, "Get first on empty container."},
      {[&] { list.pop_back(); }, "Get last on empty container."},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const invalid_state_exception_t& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  list.push_back(1);
  list.push_back(2);
  list.push_front(0);
  EXPECT_EQ(list.front(), 0);
  EXPECT_EQ(list.back(), 2);
}

TEST(list, erase_unlinks_once_and_then_refuses_the_iterator) {
  list_t<int> list{1, 2, 3};
  auto it = list.begin();
  it.next();
  EXPECT_EQ(it.value(), 2);
  list.erase(it);
  EXPECT_FALSE(it.is_valid());
  EXPECT_EQ(listed(list), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.count(), 2u);
  try {
    list.erase(it);
    FAIL() << "no exception";
  } catch (const invalid_state_exception_t& e) {
    EXPECT_STREQ(e.what(), "The iterator doesn't point to a valid element.");
  }
  EXPECT_EQ(list.count(), 2u);

  auto guard = list.end();
  EXPECT_THROW(list.erase(guard), invalid_state_exception_t);
  list_t<int> other{7};
  auto foreign = other.begin();
  EXPECT_THROW(list.erase(foreign), invalid_state_exception_t);
  EXPECT_EQ(other.count(), 1u);
}

TEST(list, erase_of_every_element_leaves_an_empty_list_that_still_works) {
  list_t<int> list{1, 2, 3};
  for (auto it = list.begin(); it.is_valid(); it = list.begin()) list.erase(it);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  list.push_back(4);
  EXPECT_EQ(listed(list), std::vector<int>{4});
}

TEST(list, next_reports_whether_an_element_follows) {
  list_t<int> list{5, 6};
  auto it = list.begin();
  ASSERT_TRUE(it.is_valid());
  EXPECT_EQ(*it, 5);
  EXPECT_TRUE(it.next());
  EXPECT_EQ(*it, 6);
  EXPECT_FALSE(it.next());
  EXPECT_FALSE(it.is_valid());
  EXPECT_FALSE(it.next());  // stays at the guard
  EXPECT_THROW(it.value(), invalid_state_exception_t);

  list_t<int> empty;
  EXPECT_FALSE(empty.begin().is_valid());
}

TEST(list, values_can_be_changed_through_iterators) {
  list_t<int> list{1, 2, 3};
  for (int& value : list) value *= 10;
  auto it = list.begin();
  it.value() += 1;
  EXPECT_EQ(listed(list), (std::vector<int>{11, 20, 30}));
}

TEST(list, append_copies_the_other_list_and_refuses_itself) {
  list_t<std::string> list{"a"};
  const list_t<std::string> other{"b", "c"};
  list.append(other);
  EXPECT_EQ(listed(list), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(other.count(), 2u);
  try {
    list.append(list);
    FAIL() << "no exception";
  } catch (const invalid_argument_exception_t& e) {
    EXPECT_STREQ(e.what(), "An invalid argument was passed as parameter \"other\".");
  }
  EXPECT_EQ(list.count(), 3u);
}

TEST(list, copies_are_independent_and_moves_relink_the_guard) {
  list_t<std::string> list{"a", "b"};
  list_t<std::string> copy(list);
  copy.push_back("c");
  EXPECT_EQ(list.count(), 2u);

  list_t<std::string> moved(std::move(copy));
  EXPECT_TRUE(copy.empty());  // NOLINT: checking the moved-from state
  copy.push_back("z");
  EXPECT_EQ(listed(copy), std::vector<std::string>{"z"});
  moved.push_front("0");
  moved.push_back("d");
  EXPECT_EQ(listed(moved), (std::vector<std::string>{"0", "a", "b", "c", "d"}));
  EXPECT_EQ(moved.back(), "d");

  list = moved;
  EXPECT_EQ(list.count(), 5u);
  list = std::move(moved);
  EXPECT_EQ(list.count(), 5u);
  list.swap(copy);
  EXPECT_EQ(listed(list), std::vector<std::string>{"z"});
  EXPECT_EQ(copy.count(), 5u);
  EXPECT_EQ(copy.back(), "d");
}

TEST(list, clear_and_destruction_release_every_value) {
  auto shared = std::make_shared<int>(1);
  {
    list_t<std::shared_ptr<int>> list;
    for (int i = 0; i < 4; ++i) list.push_back(shared);
    EXPECT_EQ(shared.use_count(), 5);
    auto it = list.begin();
    list.erase(it);
    EXPECT_EQ(shared.use_count(), 4);
    list.clear();
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_TRUE(list.empty());
    list.push_back(shared);
    list.push_back(shared);
  }
  EXPECT_EQ(shared.use_count(), 1);
}

TEST(list, long_lists_keep_both_directions_consistent) {
  list_t<int> list;
  std::vector<int> model;
  // Inserts spread over the whole list exercise both walks.
  for (int i = 0; i < 200; ++i) {
    const uint32_t at = static_cast<uint32_t>((i * 37) % (model.size() + 1));
    list.insert(i, at);
    model.insert(model.begin() + at, i);
  }
  EXPECT_EQ(listed(list), model);
  std::vector<int> backwards;
  while (!list.empty()) {
    backwards.push_back(list.back());
    list.pop_back();
  }
  EXPECT_EQ(backwards, std::vector<int>(model.rbegin(), model.rend()));
}

}  // namespace
}  // namespace base::data
