#include "base/strings/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using base::extent_t;
using base::point_t;
using base::rect_t;

constexpr int32_t k_max = std::numeric_limits<int32_t>::max();
constexpr int32_t k_min = std::numeric_limits<int32_t>::min();

TEST(point_test, arithmetic) {
  EXPECT_EQ(point_t(1, 2) + point_t(10, 20), point_t(11, 22));
  EXPECT_EQ(point_t(1, 2) - point_t(10, 20), point_t(-9, -18));
  EXPECT_NE(point_t(1, 2), point_t(1, 3));
  EXPECT_EQ(point_t(), point_t(0, 0));
  // Division truncates toward zero.
  EXPECT_EQ(point_t(7, -7) / 2.0f, point_t(3, -3));
  EXPECT_EQ(point_t(5, 9) / 0.5f, point_t(10, 18));
}

TEST(point_test, out_of_range_results_saturate) {
  EXPECT_EQ(point_t(k_max, k_min) + point_t(1, -1), point_t(k_max, k_min));
  EXPECT_EQ(point_t(5, -5) / 0.0f, point_t(k_max, k_min));
  EXPECT_EQ(point_t(0, 1) / std::nanf(""), point_t(0, 0));
}

TEST(extent_test, scale_rounds_half_up) {
  struct case_t {
    extent_t from;
    double factor;
    extent_t to;
  };
  const case_t cases[] = {
      {{3, 5}, 0.5, {2, 3}},
      {{100, 200}, 1.5, {150, 300}},
      {{10, 10}, 0.0, {0, 0}},
      {{1, 1}, 1e12, {k_max, k_max}},
  };
  for (const case_t& c : cases) {
    extent_t e = c.from;
    e.scale(c.factor);
    EXPECT_EQ(e, c.to) << c.from.width() << "x" << c.from.height() << " * " << c.factor;
  }
  EXPECT_NE(extent_t(1, 2), extent_t(2, 1));
}

TEST(rect_test, construction_and_size) {
  EXPECT_EQ(rect_t(extent_t(4, 3)), rect_t(0, 0, 4, 3));
  EXPECT_EQ(rect_t(point_t(10, 20), extent_t(4, 3)), rect_t(10, 20, 14, 23));
  const rect_t reversed(10, 0, 2, 5);
  EXPECT_EQ(reversed.width(), 8);
  EXPECT_EQ(reversed.height(), 5);
  EXPECT_TRUE(reversed.is_empty());
  EXPECT_EQ(rect_t(k_min, 0, k_max, 1).width(), k_max);
  EXPECT_EQ(rect_t(1, 2, 11, 22).size(), extent_t(10, 20));
  EXPECT_FALSE(rect_t().is_set());
  EXPECT_TRUE(rect_t(0, 0, 0, 1).is_set());
  EXPECT_TRUE(rect_t(0, 0, 5, 0).is_empty());
  EXPECT_FALSE(rect_t(0, 0, 5, 1).is_empty());
}

TEST(rect_test, contains_excludes_right_and_bottom) {
  const rect_t r(0, 0, 50, 50);
  struct case_t {
    point_t p;
    bool inside;
  };
  const case_t cases[] = {
      {{0, 0}, true},    {{49, 49}, true},  {{50, 10}, false},
      {{10, 50}, false}, {{-1, 10}, false}, {{10, -1}, false},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
  }
}

TEST(rect_test, clamp_allows_right_and_bottom) {
  const rect_t r(0, 0, 50, 50);
  EXPECT_EQ(r.clamp(point_t(100, -5)), point_t(50, 0));
  EXPECT_EQ(r.clamp(point_t(-3, 70)), point_t(0, 50));
  EXPECT_EQ(r.clamp(point_t(7, 8)), point_t(7, 8));
}

TEST(rect_test, offset_and_grow) {
  rect_t r(1, 2, 3, 4);
  r.offset(10, 20);
  EXPECT_EQ(r, rect_t(11, 22, 13, 24));
  r.offset(point_t(-11, -22));
  EXPECT_EQ(r, rect_t(0, 0, 2, 2));
  r.grow(1, 2, 3, 4);
  EXPECT_EQ(r, rect_t(-1, -2, 5, 6));
  EXPECT_NE(r, rect_t(-1, -2, 5, 7));
  rect_t edge(k_min, 0, k_max, 0);
  edge.grow(1, 0, 1, 0);
  EXPECT_EQ(edge, rect_t(k_min, 0, k_max, 0));
}

}  // namespace
