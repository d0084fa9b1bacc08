#pragma once
// The session's own thumbnail request: the address book's picture of the
// peer is named by its digest, so the peer sends a new one only when its
// screen no longer matches.

#include <cstdint>
#include <string>

#include "base/memory/blob.h"
#include "protocol/peer/feature_packets.h"

namespace app {

// The address book's thumbnail size.
inline constexpr std::uint32_t thumbnail_width = 420;
inline constexpr std::uint32_t thumbnail_height = 300;
// A stored picture of this size or more is not ours: it is skipped.
inline constexpr std::uint64_t thumbnail_file_limit = 0x100000;

// SHA-256 of the stored picture at `path`; empty when there is none, it
// is not a plain file or it reaches the limit.
base::auto_blob_t stored_thumbnail_digest(const std::string& path);

// 0x15 asking for a 420 x 300 picture, with the stored picture's digest.
thumbnail_packet_t own_thumbnail_request(const std::string& path);

}  // namespace app
