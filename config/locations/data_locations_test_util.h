#pragma once
// A file-system root of the test's own for the data locations: KORVANE_ROOT
// points at a temporary directory holding "etc", "tmp" and the home of the
// console user "alice", the user database and the console answer from the
// test, and the record starts empty (included by tests only).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/files/temp_dir_test_util.h"
#include "base/strings/key_prefix.h"
#include "base/strings/string.h"
#include "config/locations/data_locations.h"
#include "config/store/config_test_util.h"
#include "platform/console_user.h"
#include "platform/home_dir.h"

namespace config_test {

// A role that is neither of the services nor the backend.
inline const app::prog_mode_t frontend{1};
inline const app::prog_mode_t system_service{app::prog_mode_t::system_service};
inline const app::prog_mode_t backend{app::prog_mode_t::backend};

class root_fixture_t : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = ::umask(0);
    root_ = dir_.path();
    ::setenv("KORVANE_ROOT", root_.c_str(), 1);
    ::mkdir((root_ + "/etc").c_str(), 0755);
    ::mkdir((root_ + "/tmp").c_str(), 01777);
    ::mkdir((root_ + "/home").c_str(), 0755);
    home_ = root_ + "/home/alice";
    ::mkdir(home_.c_str(), 0755);
    platform::set_home_dir_source([this](const std::string& user) {
      return user.empty() || user == "alice" ? home_ : std::string();
    });
    at_console("alice");
    app::data_locations::reset();
  }

  void TearDown() override {
    app::data_locations::reset();
    platform::set_home_dir_source(nullptr);
    platform::set_console_user_source(nullptr);
    platform::set_process_identity_override(std::nullopt);
    base::set_key_prefix(nullptr);
    ::unsetenv("KORVANE_ROOT");
    ::umask(old_umask_);
  }

  // Nobody at the console for std::nullopt.
  void at_console(std::optional<std::string> name) {
    platform::set_console_user_source([name]() -> std::optional<platform::console_user_t> {
      if (!name) return std::nullopt;
      return platform::console_user_t{1000, *name, false};
    });
  }

  // Decisions taken as a user process; the test itself stays root.
  void as_user() {
    platform::set_process_identity_override(platform::process_identity_t{1000, 1000});
  }

  bool set_up(const app::prog_mode_t& role, bool system_install, std::string* failure = nullptr) {
    base::string_t name;
    const bool ok = app::data_locations::setup(role, name, system_install);
    if (failure != nullptr) *failure = str(name);
    return ok;
  }

  base::test::temp_dir_t dir_;
  std::string root_;
  std::string home_;
  mode_t old_umask_ = 0;
};

}  // namespace config_test
