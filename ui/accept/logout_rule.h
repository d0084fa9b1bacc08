#pragma once
// The desktop's power-off or restart notice (logind's PrepareForShutdown)
// makes the quits of the next 120 s belong to a logout, for the frontend
// and for the backend alike.

#include <chrono>

namespace ui {

inline constexpr std::chrono::seconds logout_window{120};

// Whether the quit `since_notice` after a logout notice belongs to it.
bool within_logout(std::chrono::steady_clock::duration since_notice);

}  // namespace ui
