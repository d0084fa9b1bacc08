/*
 * Holds the fixed tables of the on-screen keyboard and answers lookups on them. The six rows are
 * the base: the key groups are cut from them by position on the first request and then shared by
 * reference. The other functions map a key code or a flag word to a value, with an empty span, 0
 * or no value where nothing matches.
 */
#include "ui/session/features/keyboard_rows.h"

#include <algorithm>

namespace ui {

namespace {

constexpr std::uint16_t row0[] = {53, 122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
constexpr std::uint16_t row1[] = {50, 18, 19, 20, 21, 23, 22, 26, 28, 25, 29, 27, 24, 51};
constexpr std::uint16_t row2[] = {48, 12, 13, 14, 15, 17, 16, 32, 34, 31, 35, 33, 30, 42};
constexpr std::uint16_t row3[] = {57, 0, 1, 2, 3, 5, 4, 38, 40, 37, 41, 39, 36};
constexpr std::uint16_t row4[] = {56, 6, 7, 8, 9, 11, 45, 46, 43, 47, 44, 60};
constexpr std::uint16_t row5[] = {63, 59, 58, 55, 49, 54, 61, 126, 123, 125, 124};

constexpr std::span<const std::uint16_t> rows[keyboard_row_count] = {row0, row1, row2,
                                                                     row3, row4, row5};

// Stands in row order, not sorted by code, so a lookup scans it. Each Mac code appears once. Every
// character key must have an entry, because the keyboard view controller reads the lookup result
// for those keys directly.
constexpr struct {
  std::uint16_t mac;
  std::uint32_t x;
} x_keycodes[] = {
    {53, 9},    {122, 67},  {120, 68},  {99, 69},   {118, 70}, {96, 71}, {97, 72},  {98, 73},
    {100, 74},  {101, 75},  {109, 76},  {103, 95},  {111, 96}, {50, 49}, {18, 10},  {19, 11},
    {20, 12},   {21, 13},   {23, 14},   {22, 15},   {26, 16},  {28, 17}, {25, 18},  {29, 19},
    {27, 20},   {24, 21},   {51, 22},   {48, 23},   {12, 24},  {13, 25}, {14, 26},  {15, 27},
    {17, 28},   {16, 29},   {32, 30},   {34, 31},   {31, 32},  {35, 33}, {33, 34},  {30, 35},
    {42, 51},   {57, 66},   {0, 38},    {1, 39},    {2, 40},   {3, 41},  {5, 42},   {4, 43},
    {38, 44},   {40, 45},   {37, 46},   {41, 47},   {39, 48},  {36, 36}, {56, 50},  {6, 52},
    {7, 53},    {8, 54},    {9, 55},    {11, 56},   {45, 57},  {46, 58}, {43, 59},  {47, 60},
    {44, 61},   {60, 62},   {59, 37},   {58, 64},   {55, 133}, {49, 65}, {54, 134}, {61, 108},
    {126, 111}, {123, 113}, {125, 116}, {124, 114},
};

// The order in which latched modifiers are let go. The five flags add up to key_flags_released,
// 0x20000 + 0x800000 + 0x40000 + 0x80000 + 0x100000 = 0x9e0000, so the two have to change
// together.
constexpr released_modifier_t released[] = {
    {key_flag_shift, mac_key_shift},     {key_flag_fn, mac_key_fn},
    {key_flag_control, mac_key_control}, {key_flag_option, mac_key_option},
    {key_flag_command, mac_key_command},
};

// Cuts by index, so adding, removing or moving a key in a row means adjusting the bounds here. The
// characters come to 13 + 13 + 11 + 10 = 47; with 12 function keys, 7 helpers, 9 modifiers and 2
// statics, each of the 77 keys lands in exactly one group.
key_groups_t cut_groups() {
  key_groups_t g;
  g.characters.assign(row1, row1 + 13);
  g.characters.insert(g.characters.end(), row2 + 1, row2 + 14);
  g.characters.insert(g.characters.end(), row3 + 1, row3 + 12);
  g.characters.insert(g.characters.end(), row4 + 1, row4 + 11);
  g.functions.assign(row0 + 1, row0 + 13);
  g.helpers = {row1[13], row2[0], row3[12], row5[7], row5[8], row5[9], row5[10]};
  g.modifiers = {row3[0], row4[0], row4[11], row5[0], row5[1], row5[2], row5[3], row5[5], row5[6]};
  g.statics = {row0[0], row5[4]};
  return g;
}

}  // namespace

std::span<const std::uint16_t> keyboard_row(std::size_t r) {
  return r < keyboard_row_count ? rows[r] : std::span<const std::uint16_t>();
}

const key_groups_t& key_groups() {
  static const key_groups_t groups = cut_groups();
  return groups;
}

std::uint64_t modifier_flag_of(std::uint16_t mac_code) {
  switch (mac_code) {
    case mac_key_caps_lock:
      return key_flag_caps_lock;
    case mac_key_shift:
    case mac_key_right_shift:
      return key_flag_shift;
    case mac_key_fn:
      return key_flag_fn;
    case mac_key_control:
      return key_flag_control;
    case mac_key_option:
    case mac_key_right_option:
      return key_flag_option;
    case mac_key_command:
    case mac_key_right_command:
      return key_flag_command;
    default:
      return 0;
  }
}

std::span<const released_modifier_t> released_modifiers() { return released; }

// Tests pairs before single flags, so the order of the lines decides the result. Command hides
// Option and Caps Lock: 0x180000 (Command and Option) gives 3. With Option held, Shift beats Caps
// Lock: 0xb0000 gives 6.
std::uint32_t keycap_mode_of(std::uint64_t flags) {
  const bool command = (flags & key_flag_command) != 0;
  const bool shift = (flags & key_flag_shift) != 0;
  const bool option = (flags & key_flag_option) != 0;
  const bool caps = (flags & key_flag_caps_lock) != 0;
  if (command && shift) return 4;
  if (command) return 3;
  if (option && shift) return 6;
  if (option && caps) return 7;
  if (option) return 5;
  if (shift) return 2;
  if (caps) return 1;
  return 0;
}

std::optional<std::uint32_t> x_keycode_of_mac_key(std::uint16_t mac_code) {
  const auto* it = std::find_if(std::begin(x_keycodes), std::end(x_keycodes),
                                [mac_code](const auto& e) { return e.mac == mac_code; });
  if (it == std::end(x_keycodes)) return std::nullopt;
  return it->x;
}

}  // namespace ui
