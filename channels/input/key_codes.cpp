#include "channels/input/key_codes.h"

#include <array>

namespace app {

namespace {
constexpr std::array<const char*, 123> key_names = {
    "KC_INVALID",   "KC_UNICODE",     "KC_ESCAPE",      "KC_F1",
    "KC_F2",        "KC_F3",          "KC_F4",          "KC_F5",
    "KC_F6",        "KC_F7",          "KC_F8",          "KC_F9",
    "KC_F10",       "KC_F11",         "KC_F12",         "KC_PRINT",
    "KC_SCROLL",    "KC_PAUSE",       "KC_BACKTICK",    "KC_1",
    "KC_2",         "KC_3",           "KC_4",           "KC_5",
    "KC_6",         "KC_7",           "KC_8",           "KC_9",
    "KC_0",         "KC_MINUS",       "KC_EQUAL",       "KC_BACKSPACE",
    "KC_TAB",       "KC_Q",           "KC_W",           "KC_E",
    "KC_R",         "KC_T",           "KC_Y",           "KC_U",
    "KC_I",         "KC_O",           "KC_P",           "KC_LBRACKET",
    "KC_RBRACKET",  "KC_BACKSLASH",   "KC_CAPSLOCK",    "KC_A",
    "KC_S",         "KC_D",           "KC_F",           "KC_G",
    "KC_H",         "KC_J",           "KC_K",           "KC_L",
    "KC_SEMICOLON", "KC_QUOTE",       "KC_RETURN",      "KC_LSHIFT",
    "KC_Z",         "KC_X",           "KC_C",           "KC_V",
    "KC_B",         "KC_N",           "KC_M",           "KC_COMMA",
    "KC_PERIOD",    "KC_SLASH",       "KC_RSHIFT",      "KC_LCTRL",
    "KC_LWIN",      "KC_LALT",        "KC_SPACE",       "KC_RALT",
    "KC_RWIN",      "KC_APPS",        "KC_RCTRL",       "KC_INSERT",
    "KC_HOME",      "KC_PAGE_UP",     "KC_DELETE",      "KC_END",
    "KC_PAGE_DOWN", "KC_UP",          "KC_LEFT",        "KC_DOWN",
    "KC_RIGHT",     "KC_NUM_LOCK",    "KC_NUM_DIVIDE",  "KC_NUM_MULTIPLY",
    "KC_NUM_MINUS", "KC_NUM_7",       "KC_NUM_8",       "KC_NUM_9",
    "KC_NUM_PLUS",  "KC_NUM_4",       "KC_NUM_5",       "KC_NUM_6",
    "KC_NUM_1",     "KC_NUM_2",       "KC_NUM_3",       "KC_NUM_ENTER",
    "KC_NUM_0",     "KC_NUM_PERIOD",  "KC_LTGT",        "KC_MUHENKAN",
    "KC_HENKAN",    "KC_HIRAGANA",    "KC_YEN",         "KC_JA_BACKSLASH",
    "UNKNOWN",      "KC_JP_MAC_KANA", "KC_JP_MAC_EISU", "UNKNOWN",
    "UNKNOWN",      "UNKNOWN",        "UNKNOWN",        "UNKNOWN",
    "UNKNOWN",      "UNKNOWN",        "KC_BREAK",
};

struct key_row_t {
  key_code_t key;
  std::uint16_t keycode;
};

// Program key, X key code.
constexpr key_row_t key_rows[] = {
    {2, 9},      // KC_ESCAPE
    {3, 67},     // KC_F1
    {4, 68},     // KC_F2
    {5, 69},     // KC_F3
    {6, 70},     // KC_F4
    {7, 71},     // KC_F5
    {8, 72},     // KC_F6
    {9, 73},     // KC_F7
    {10, 74},    // KC_F8
    {11, 75},    // KC_F9
    {12, 76},    // KC_F10
    {13, 95},    // KC_F11
    {14, 96},    // KC_F12
    {15, 107},   // KC_PRINT
    {16, 78},    // KC_SCROLL
    {17, 127},   // KC_PAUSE
    {18, 49},    // KC_BACKTICK
    {19, 10},    // KC_1
    {20, 11},    // KC_2
    {21, 12},    // KC_3
    {22, 13},    // KC_4
    {23, 14},    // KC_5
    {24, 15},    // KC_6
    {25, 16},    // KC_7
    {26, 17},    // KC_8
    {27, 18},    // KC_9
    {28, 19},    // KC_0
    {29, 20},    // KC_MINUS
    {30, 21},    // KC_EQUAL
    {31, 22},    // KC_BACKSPACE
    {32, 23},    // KC_TAB
    {33, 24},    // KC_Q
    {34, 25},    // KC_W
    {35, 26},    // KC_E
    {36, 27},    // KC_R
    {37, 28},    // KC_T
    {38, 29},    // KC_Y
    {39, 30},    // KC_U
    {40, 31},    // KC_I
    {41, 32},    // KC_O
    {42, 33},    // KC_P
    {43, 34},    // KC_LBRACKET
    {44, 35},    // KC_RBRACKET
    {45, 51},    // KC_BACKSLASH
    {46, 66},    // KC_CAPSLOCK
    {47, 38},    // KC_A
    {48, 39},    // KC_S
    {49, 40},    // KC_D
    {50, 41},    // KC_F
    {51, 42},    // KC_G
    {52, 43},    // KC_H
    {53, 44},    // KC_J
    {54, 45},    // KC_K
    {55, 46},    // KC_L
    {56, 47},    // KC_SEMICOLON
    {57, 48},    // KC_QUOTE
    {58, 36},    // KC_RETURN
    {59, 50},    // KC_LSHIFT
    {60, 52},    // KC_Z
    {61, 53},    // KC_X
    {62, 54},    // KC_C
    {63, 55},    // KC_V
    {64, 56},    // KC_B
    {65, 57},    // KC_N
    {66, 58},    // KC_M
    {67, 59},    // KC_COMMA
    {68, 60},    // KC_PERIOD
    {69, 61},    // KC_SLASH
    {70, 62},    // KC_RSHIFT
    {71, 37},    // KC_LCTRL
    {72, 133},   // KC_LWIN
    {73, 64},    // KC_LALT
    {74, 65},    // KC_SPACE
    {75, 108},   // KC_RALT
    {76, 134},   // KC_RWIN
    {77, 135},   // KC_APPS
    {78, 105},   // KC_RCTRL
    {79, 118},   // KC_INSERT
    {80, 110},   // KC_HOME
    {81, 112},   // KC_PAGE_UP
    {82, 119},   // KC_DELETE
    {83, 115},   // KC_END
    {84, 117},   // KC_PAGE_DOWN
    {85, 111},   // KC_UP
    {86, 113},   // KC_LEFT
    {87, 116},   // KC_DOWN
    {88, 114},   // KC_RIGHT
    {89, 77},    // KC_NUM_LOCK
    {90, 106},   // KC_NUM_DIVIDE
    {91, 63},    // KC_NUM_MULTIPLY
    {92, 82},    // KC_NUM_MINUS
    {93, 79},    // KC_NUM_7
    {94, 80},    // KC_NUM_8
    {95, 81},    // KC_NUM_9
    {96, 86},    // KC_NUM_PLUS
    {97, 83},    // KC_NUM_4
    {98, 84},    // KC_NUM_5
    {99, 85},    // KC_NUM_6
    {100, 87},   // KC_NUM_1
    {101, 88},   // KC_NUM_2
    {102, 89},   // KC_NUM_3
    {103, 104},  // KC_NUM_ENTER
    {104, 90},   // KC_NUM_0
    {105, 91},   // KC_NUM_PERIOD
    {106, 94},   // KC_LTGT
    {107, 102},  // KC_MUHENKAN
    {108, 100},  // KC_HENKAN
    {109, 101},  // KC_HIRAGANA
    {110, 132},  // KC_YEN
    {111, 97},   // KC_JA_BACKSLASH
    {113, 130},  // KC_JP_MAC_KANA
    {114, 131},  // KC_JP_MAC_EISU
};

constexpr std::array<const char*, 164> layout_names = {
    "ar",
    "ar_102",
    "ar_102_azerty",
    "ar_us_ibm_238_l",
    "as_inscript",
    "az_cyrillic",
    "az_latin",
    "ba",
    "be",
    "belgian_comma",
    "belgian_fr",
    "belgian_period",
    "bg",
    "bg_latin",
    "bg_phonetic",
    "bg_phonetic_traditional",
    "bg_typewriter",
    "bn",
    "bn_inscript",
    "bn_inscript_legacy",
    "bo_prc",
    "bs_cyrillic",
    "canadian_ml_standard",
    "cs",
    "cs_programmers",
    "cs_qwerty",
    "da",
    "de",
    "de_ibm",
    "de_swiss",
    "deva_inscript",
    "dv_phonetic",
    "el",
    "el_220",
    "el_220_latin",
    "el_319",
    "el_319_latin",
    "el_latin",
    "el_polytonic",
    "en_dvorak",
    "en_dvorak_lh",
    "en_dvorak_rh",
    "en_uk",
    "en_uk_ext",
    "en_us",
    "en_us_intl",
    "es",
    "es_variation",
    "et",
    "fa",
    "fi",
    "fi_sami",
    "fo",
    "fr",
    "fr_canada",
    "fr_canada_legacy",
    "fr_swiss",
    "ga",
    "gd",
    "gu",
    "ha",
    "he",
    "hi_traditional",
    "hr",
    "hu",
    "hu_101",
    "hy_eastern",
    "hy_western",
    "ig",
    "is",
    "it",
    "it_142",
    "iu_latin",
    "iu_naqittaut",
    "ja",
    "ka",
    "ka_ergonomic",
    "ka_qwerty",
    "kk",
    "kl",
    "km",
    "kn",
    "ko",
    "ky_cyrillic",
    "latin_america",
    "lb",
    "lo",
    "lt",
    "lt_ibm",
    "lt_standard",
    "lv",
    "lv_qwerty",
    "mi",
    "mk_fyrom",
    "mk_fyrom_standard",
    "ml",
    "mn_cyrillic",
    "mn_script",
    "mr",
    "mt_47",
    "mt_48",
    "ne",
    "nl",
    "no",
    "no_sami",
    "no_sami_ext",
    "or",
    "pa",
    "pl_programmers",
    "pl",
    "ps",
    "pt",
    "pt_br_abnt",
    "pt_br_abnt2",
    "ro_legacy",
    "ro_programmers",
    "ro_standard",
    "ru",
    "ru_typewriter",
    "sah",
    "si",
    "si_wij_9",
    "sk",
    "sk_qwerty",
    "sl",
    "sq",
    "sr_cyrillic",
    "sr_latin",
    "st",
    "sv",
    "sv_sami",
    "sv_sami_ext",
    "syc",
    "syc_phonetic",
    "ta",
    "te",
    "tg",
    "th_kedmanee",
    "th_kedmanee_nsl",
    "th_pattachote",
    "th_pattachote_nsl",
    "tk",
    "tn",
    "tr_f",
    "tr_q",
    "tt",
    "tv_typewriter",
    "ug",
    "ug_legacy",
    "uk",
    "uk_ext",
    "ur",
    "uz_cyrillic",
    "vi",
    "wen_ext",
    "wen_legacy",
    "wen_standard",
    "wo",
    "yo",
    "zh",
    "zh_cl",
    "zh_cl_hk",
    "zh_cl_mo",
    "zh_sg",
};

struct legacy_row_t {
  std::uint8_t code;
  key_code_t key;
};

constexpr legacy_row_t legacy_rows[] = {
    {0x08, 31},  {0x09, 32},  {0x0d, 58}, {0x10, 59},  {0x11, 71},  {0x12, 73},  {0x13, 17},
    {0x14, 46},  {0x1b, 2},   {0x20, 74}, {0x21, 81},  {0x22, 84},  {0x23, 83},  {0x24, 80},
    {0x25, 86},  {0x26, 85},  {0x27, 88}, {0x28, 87},  {0x2c, 15},  {0x2d, 79},  {0x2e, 82},
    {0x30, 28},  {0x31, 19},  {0x32, 20}, {0x33, 21},  {0x34, 22},  {0x35, 23},  {0x36, 24},
    {0x37, 25},  {0x38, 26},  {0x39, 27}, {0x41, 47},  {0x42, 64},  {0x43, 62},  {0x44, 49},
    {0x45, 35},  {0x46, 50},  {0x47, 51}, {0x48, 52},  {0x49, 40},  {0x4a, 53},  {0x4b, 54},
    {0x4c, 55},  {0x4d, 66},  {0x4e, 65}, {0x4f, 41},  {0x50, 42},  {0x51, 33},  {0x52, 36},
    {0x53, 48},  {0x54, 37},  {0x55, 39}, {0x56, 63},  {0x57, 34},  {0x58, 61},  {0x59, 38},
    {0x5a, 60},  {0x5b, 72},  {0x5c, 76}, {0x5d, 77},  {0x60, 104}, {0x61, 100}, {0x62, 101},
    {0x63, 102}, {0x64, 97},  {0x65, 98}, {0x66, 99},  {0x67, 93},  {0x68, 94},  {0x69, 95},
    {0x6a, 91},  {0x6b, 96},  {0x6d, 92}, {0x6e, 105}, {0x6f, 90},  {0x70, 3},   {0x71, 4},
    {0x72, 5},   {0x73, 6},   {0x74, 7},  {0x75, 8},   {0x76, 9},   {0x77, 10},  {0x78, 11},
    {0x79, 12},  {0x7a, 13},  {0x7b, 14}, {0x90, 89},  {0x91, 16},  {0xa0, 59},  {0xa1, 70},
    {0xa2, 71},  {0xa3, 78},  {0xa4, 73}, {0xa5, 75},  {0xba, 56},  {0xbb, 30},  {0xbc, 67},
    {0xbd, 29},  {0xbe, 68},  {0xbf, 69}, {0xc0, 18},  {0xdb, 43},  {0xdc, 45},  {0xdd, 44},
    {0xde, 57},  {0xe2, 106},
};

struct layout_row_t {
  std::string_view layout;
  std::string_view variant;
  std::uint32_t number;
};

// XKB layout and variant; an empty variant is the layout's default.
constexpr layout_row_t xkb_rows[] = {
    {"us", "", 45},         {"us", "intl", 46},      {"us", "alt-intl", 46}, {"us", "dvorak", 40},
    {"us", "dvorak-l", 41}, {"us", "dvorak-r", 42},  {"gb", "", 43},         {"gb", "extd", 44},
    {"de", "", 28},         {"at", "", 28},          {"ch", "", 30},         {"ch", "fr", 57},
    {"fr", "", 54},         {"ca", "", 55},          {"ca", "multix", 23},   {"be", "", 9},
    {"nl", "", 103},        {"es", "", 47},          {"latam", "", 85},      {"pt", "", 112},
    {"br", "", 113},        {"br", "abnt2", 114},    {"it", "", 71},         {"dk", "", 27},
    {"no", "", 104},        {"se", "", 130},         {"fi", "", 51},         {"is", "", 70},
    {"ee", "", 49},         {"lv", "", 91},          {"lt", "", 88},         {"pl", "", 110},
    {"cz", "", 24},         {"cz", "qwerty", 26},    {"sk", "", 123},        {"sk", "qwerty", 124},
    {"hu", "", 65},         {"hu", "qwerty", 66},    {"si", "", 125},        {"hr", "", 64},
    {"rs", "", 127},        {"rs", "latin", 128},    {"ba", "", 8},          {"mk", "", 94},
    {"bg", "", 13},         {"bg", "phonetic", 15},  {"ro", "", 117},        {"al", "", 126},
    {"gr", "", 33},         {"gr", "polytonic", 39}, {"tr", "", 145},        {"tr", "f", 144},
    {"ru", "", 118},        {"ru", "phonetic", 119}, {"ua", "", 150},        {"kz", "", 79},
    {"kg", "", 84},         {"mn", "", 97},          {"am", "", 67},         {"ge", "", 76},
    {"az", "", 7},          {"il", "", 62},          {"ara", "", 1},         {"ir", "", 50},
    {"af", "", 111},        {"pk", "", 152},         {"bd", "", 18},         {"th", "", 138},
    {"th", "pat", 140},     {"vn", "", 154},         {"jp", "", 75},         {"kr", "", 83},
    {"cn", "", 160},        {"tw", "", 161},         {"fo", "", 53},         {"ie", "", 58},
    {"mt", "", 100},        {"lu", "", 86},          {"tj", "", 137},        {"tm", "", 142},
    {"uz", "", 153},        {"np", "", 102},         {"lk", "", 121},        {"la", "", 87},
    {"kh", "", 81},         {"mv", "", 32},          {"gb", "gla", 59},      {"nz", "mao", 93},
};

}  // namespace

const char* key_name(std::uint32_t key) {
  return key < key_names.size() ? key_names[key] : "UNKNOWN";
}

std::optional<std::uint32_t> x_keycode_from_key(key_code_t key) {
  for (const key_row_t& row : key_rows) {
    if (row.key == key) return row.keycode;
  }
  return std::nullopt;
}

std::optional<key_code_t> key_from_x_keycode(std::uint32_t keycode) {
  for (const key_row_t& row : key_rows) {
    if (row.keycode == keycode) return row.key;
  }
  return std::nullopt;
}

const char* keyboard_layout_name(std::int64_t number) {
  if (number < 1 || number > static_cast<std::int64_t>(layout_names.size())) return "unknown";
  return layout_names[static_cast<std::size_t>(number - 1)];
}

std::uint32_t keyboard_layout_from_xkb(std::string_view layout, std::string_view variant) {
  std::uint32_t fallback = 0;
  for (const layout_row_t& row : xkb_rows) {
    if (row.layout != layout) continue;
    if (row.variant == variant) return row.number;
    // A variant the table does not know is still that layout.
    if (row.variant.empty()) fallback = row.number;
  }
  return fallback;
}

std::uint32_t keyboard_layout_id(const platform::keyboard_layout_t& layout) {
  return keyboard_layout_from_xkb(layout.layout, layout.variant);
}

std::uint32_t keyboard_layout_current_id(platform::i_keyboard_layout_source_t& source) {
  const std::optional<platform::keyboard_layout_t> layout = source.current();
  return layout ? keyboard_layout_id(*layout) : 0;
}

std::optional<key_code_t> key_from_legacy_code(std::uint8_t code) {
  for (const legacy_row_t& row : legacy_rows) {
    if (row.code == code) return row.key;
  }
  return std::nullopt;
}

std::uint8_t legacy_code_from_key(key_code_t key) {
  for (const legacy_row_t& row : legacy_rows) {
    if (row.key == key) return row.code;
  }
  return 0;
}

}  // namespace app
