#pragma once
// The installer role: a window with the install view and nothing else (no
// service is looked for). The package it installs is this version's
// package file beside the running executable ("<product>_<version>_*.deb",
// as the package build names it), installed through the helper; the
// installed version is the package database's.

#include <optional>
#include <string>

#include "config/store/app_interfaces.h"

namespace ui {

// This version's package beside `executable`; none when there is none.
std::optional<std::string> package_beside(const std::string& executable,
                                          const std::string& version);

// Runs the installer window until it ends; its exit status.
// `permission_profiles` translates the built-in legacy permission keys.
int run_installer(app::permission_profiles_factory_t permission_profiles);

}  // namespace ui
