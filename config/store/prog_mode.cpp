#include "config/store/prog_mode.h"

#include <array>

namespace app {

namespace {

// Indexed by mode; the gaps are modes no option chooses.
constexpr std::array<const char*, 55> short_names = {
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

}  // namespace

const char* prog_mode_t::short_name_of(int32_t mode) {
  if (mode < 0 || mode >= static_cast<int32_t>(short_names.size())) return "uknwn";
  return short_names[static_cast<std::size_t>(mode)];
}

}  // namespace app
