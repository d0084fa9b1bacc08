#pragma once
// The connection file's reading without Qt types, for callers outside the
// windows (the fuzz target): false when the bytes ask for nothing.

#include <string>
#include <string_view>

namespace ui {

bool parse_connection_text(std::string_view bytes, std::string& address, int& session_type);

}  // namespace ui
