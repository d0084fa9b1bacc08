#pragma once
// File lists as X clients exchange them: "text/uri-list", one file URL a
// line, CR LF between lines.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Absolute paths of the "file:" URLs of a list (host empty or "localhost");
// comments, other schemes, relative paths and paths holding a NUL are
// skipped.
std::vector<std::string> parse_uri_list(std::string_view text);

// Each absolute path as a "file://" URL with every byte outside the
// unreserved set and "/" percent-encoded; other paths are left out.
std::string format_uri_list(const std::vector<std::string>& paths);

}  // namespace platform
