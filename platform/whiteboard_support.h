#pragma once
// Whether the whiteboard overlay of the controlled side can work in this
// process: never for the super-user, whose overlay windows would draw on
// a desktop that is not its own. Any thread; no settings asked.

#include <cstdint>

namespace platform {

bool whiteboard_available();
// The same rule for a given real user id.
bool whiteboard_available_for(std::uint32_t real_uid);

}  // namespace platform
