#pragma once
// A permission switched by the backend's own user without a window: a line
// of the chat input of the form "/permission on|off <name>" (the names the
// log gives the permissions, any case), which the accept window's switches
// would otherwise set. Every other line stays a chat line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct permission_switch_t {
  std::uint32_t permission = 0;
  bool on = false;
};

inline constexpr std::string_view permission_switch_prefix = "/permission ";

// True when `line` is meant as a switch (and never sent as chat).
bool is_permission_switch(std::string_view line);
// The switch of such a line; none with `error` set when it names no
// permission or no state.
std::optional<permission_switch_t> parse_permission_switch(std::string_view line,
                                                           std::string& error);

}  // namespace app
