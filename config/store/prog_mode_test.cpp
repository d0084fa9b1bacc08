#include "config/store/prog_mode.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace app {
namespace {

TEST(prog_mode_test, short_names) {
  const char* const expected[] = {
      "none",           "lsvc",
      "gsvc",           "back",
      "bp_el",          "bp_sys",
      "front",          "front_a",
      "ctrl",           "gui",
      "lctrl",          "ldr",
      "installer",      "uninstaller",
      "remover",        "ch",
      "dumper",         "uknwn",
      "admin_settings", "admin_settings",
      "admin_settings", "admin_settings",
      "trace_conv",     "svc_strtr",
      "svc_stopper",    "uknwn",
      "finish_update",  "cmdif_p",
      "cmdif_pr",       "cmdif_a",
      "cmdif_i",        "uknwn",
      "cmdif_o",        "disclaimer",
      "get_version",    "agent_control",
      "agent_frontend", "settings",
      "gui.installer",  "settings",
      "unblock_input",  "gc_starter",
      "tqmessage",      "uknwn",
      "nexus_service",  "cmdif_pro_add",
      "uknwn",          "cmdif_gpt",
      "playback_brwsr", "uknwn",
      "proxy_set",      "hub",
      "uknwn",          "uknwn",
      "sess_queue",
  };
  for (int32_t mode = 0; mode < 55; ++mode) {
    EXPECT_STREQ(prog_mode_t(mode).short_name(), expected[mode]) << mode;
  }
  for (int32_t mode : {-1, 55, 56, 1000, INT32_MIN, INT32_MAX}) {
    EXPECT_STREQ(prog_mode_t::short_name_of(mode), "uknwn") << mode;
  }
}

}  // namespace
}  // namespace app
