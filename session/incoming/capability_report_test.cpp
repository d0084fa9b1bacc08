/*
 * Table-driven tests of the switch reading, the capability mask and the profile choice. Each table
 * row holds an input and its expected result, and the row's label or key is printed on failure.
 * The switch test goes through a settings store, while the other two build their inputs directly.
 */
#include "session/incoming/capability_report.h"

#include <gtest/gtest.h>

#include "session/incoming/incoming_test_util.h"

namespace app {
namespace {

constexpr std::uint64_t all_bits = ~std::uint64_t{0};

TEST(capability_report, switches_read_with_their_missing_values) {
  struct row_t {
    const char* key;
    const char* text;  // null: no layer holds it
    bool expected;
  };
  // "maybe" and "yes" are not booleans, so such rows expect the switch's own missing value: true
  // for connect, false for quality_adaptive and file_manager. "0" does count as a boolean, which
  // is why two_factor_auth turns false although its missing value is true.
  const row_t rows[] = {
      {"tq.features.connect", nullptr, true},
      {"tq.features.connect", "false", false},
      {"tq.features.connect", "maybe", true},
      {"tq.features.quality_adaptive", nullptr, false},
      {"tq.features.quality_adaptive", "maybe", false},
      {"tq.features.quality_adaptive", "true", true},
      {"tq.features.file_manager", nullptr, false},
      {"tq.features.file_manager", "yes", false},
      {"tq.features.file_manager", "true", true},
      {"tq.features.sess_record", nullptr, true},
      {"tq.features.two_factor_auth", "0", false},
  };
  for (const row_t& row : rows) {
    // A new store for each row keeps one row's text from reaching the next, which matters for the
    // rows that expect a missing key.
    test::settings_t settings;
    if (row.text != nullptr) settings.put(row.key, row.text);
    capability_gates_t gates;
    read_capability_gates(&settings.provider, gates);
    const std::string key = row.key;
    // A key without a branch here ends up at two_factor, so a row for another switch needs its own
    // branch as well.
    const bool got = key == "tq.features.connect"            ? gates.connect
                     : key == "tq.features.quality_adaptive" ? gates.quality_adaptive
                     : key == "tq.features.file_manager"     ? gates.file_manager
                     : key == "tq.features.sess_record"      ? gates.session_record
                                                             : gates.two_factor;
    EXPECT_EQ(got, row.expected) << row.key << "=" << (row.text ? row.text : "(none)");
  }
}

TEST(capability_report, gates_of_the_local_set) {
  // Both encryption flags stay false in this baseline, so each row that leaves them alone must
  // list both restart bits as cleared.
  capability_gates_t open;
  open.quality_adaptive = true;
  open.file_manager = true;
  open.block_input_supported = true;
  struct row_t {
    const char* what;
    void (*change)(capability_gates_t&);
    std::uint64_t cleared;
    std::uint64_t set;
  };
  // The bit positions are written out instead of taken from the named constants, so a constant
  // that moves to another bit makes the rows fail.
  const std::uint64_t restart = 1ull << 14, restart_pw = 1ull << 44;
  const row_t rows[] = {
      {"nothing off, encryption unknown", [](capability_gates_t&) {}, restart | restart_pw, 0},
      {"connect off", [](capability_gates_t& g) { g.connect = false; }, restart | restart_pw | 0x10,
       0},
      {"accept off", [](capability_gates_t& g) { g.accept = false; }, restart | restart_pw | 0x10,
       0},
      {"assist session", [](capability_gates_t& g) { g.assist = true; },
       restart | restart_pw | 0x10, 0},
      {"file manager off", [](capability_gates_t& g) { g.file_manager = false; },
       restart | restart_pw | 0xc0000, 0},
      {"recording off", [](capability_gates_t& g) { g.session_record = false; },
       restart | restart_pw, 1ull << 40},
      {"adaptive off", [](capability_gates_t& g) { g.quality_adaptive = false; },
       restart | restart_pw | (1ull << 37), 0},
      {"two factor off", [](capability_gates_t& g) { g.two_factor = false; },
       restart | restart_pw | 0x20000000, 0},
      {"encryption off", [](capability_gates_t& g) { g.encryption_off = true; }, restart_pw, 0},
      {"encryption on", [](capability_gates_t& g) { g.encryption_on = true; }, restart, 0},
      {"encryption off, no input block",
       [](capability_gates_t& g) {
         g.encryption_off = true;
         // Input-block support is needed for either restart bit: encryption_off alone would keep
         // the first one, but here both go.
         g.block_input_supported = false;
       },
       restart | restart_pw, 0},
  };
  for (const row_t& row : rows) {
    capability_gates_t gates = open;
    row.change(gates);
    // Bit 40 starts out clear because the recording gate sets it; from a full word that change
    // could not be seen.
    const std::uint64_t from_all = gated_capabilities(all_bits & ~(1ull << 40), gates);
    // The expected word is built in two steps: the row's cleared bits leave the starting word,
    // then its set bits are added. For "recording off" that removes bits 14 and 44 and adds bit
    // 40.
    EXPECT_EQ(from_all, (all_bits & ~(1ull << 40) & ~row.cleared) | row.set) << row.what;
  }
}

TEST(capability_report, profile_choice) {
  // The flagged profile comes second, so a choice that simply took the first entry would return
  // "hidden" and fail.
  const std::vector<listed_profile_t> listed = {{"hidden", false}, {"shown", true}};
  struct row_t {
    const char* what;
    profile_choice_inputs_t in;
    profile_choice_t out;
  };
  // The inputs are positional: scam, assist, current name, remembered, list, session flags, vpn
  // enabled, vpn forced. Fields left out at the end keep their defaults, so rows without flags
  // have 0 and cannot add the vpn permission. A new field in the middle of the struct would shift
  // the values.
  const row_t rows[] = {
      {"scam beats everything",
       {true, true, "mine", true, listed, 200, true, false},
       {"_scam_protection", false, false}},
      {"assist", {false, true, "mine", false, listed}, {"_assist", false, false}},
      {"named profile stays", {false, false, "mine", true, listed, 200, true}, {"", false, false}},
      {"remembered", {false, false, "", true, listed}, {"", true, false}},
      {"first shown", {false, false, "", false, listed}, {"shown", false, false}},
      {"first listed",
       {false, false, "", false, {{"a", false}, {"b", false}}},
       {"a", false, false}},
      {"none listed", {false, false, "", false, {}}, {"_default", false, false}},
      {"vpn at 200", {false, false, "", false, listed, 200, true, false}, {"shown", false, true}},
      {"vpn not at 201",
       {false, false, "", false, listed, 201, true, false},
       {"shown", false, false}},
      {"vpn forced by policy",
       {false, false, "", false, listed, 200, true, true},
       {"shown", false, false}},
      {"vpn switched off",
       {false, false, "", false, listed, 200, false, false},
       {"shown", false, false}},
  };
  for (const row_t& row : rows) {
    const profile_choice_t got = choose_report_profile(row.in);
    EXPECT_EQ(got.name, row.out.name) << row.what;
    EXPECT_EQ(got.remembered, row.out.remembered) << row.what;
    EXPECT_EQ(got.add_vpn, row.out.add_vpn) << row.what;
  }
}

}  // namespace
}  // namespace app
