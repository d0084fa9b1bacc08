#pragma once
// Reading the small text files of /etc, /proc and /sys, and a user's own
// small files that someone else may have tried to swap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The file's contents, at most `limit` bytes; no value when it cannot be
// opened. Symbolic links are followed (/sys is made of them) unless
// `follow_links` is false, when a link fails to open.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit = 64 * 1024,
                                           bool follow_links = true);

// The whole file when it is a regular file (not a link, device or pipe)
// owned by `uid` and at most `limit` bytes long; no value otherwise.
std::optional<std::string> read_owned_file(const std::string& path, std::uint32_t uid,
                                           std::size_t limit);

}  // namespace platform
