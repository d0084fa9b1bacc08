#pragma once
// How the running copy stands to the installed one, and the numeric
// comparison of version texts that decides it (digit runs compare by
// value, so 9.10 is above 9.9).

#include <QString>
#include <optional>

namespace ui {

// <0, 0, >0 as strcmp.
int compare_versions(const QString& a, const QString& b);

enum class install_state_t {
  install = 1,    // nothing installed
  update = 2,     // the running version is newer
  downgrade = 3,  // the installed one is newer
  reinstall = 4,  // the same version
};

// `installed` is the package database's version, none when not installed.
install_state_t install_state_of(const QString& running, const std::optional<QString>& installed);

}  // namespace ui
