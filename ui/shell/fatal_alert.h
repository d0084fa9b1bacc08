#pragma once
// The alert of a start-up failure that ends the process: a message box on
// the display, so that a program started from the desktop's menu does not
// vanish without a word.

#include <string>

namespace ui {

// Shows `message` with `detail` below it and waits until the user closes
// it; false, showing nothing, when no display answers.
bool show_fatal_alert(const std::string& message, const std::string& detail);

}  // namespace ui
