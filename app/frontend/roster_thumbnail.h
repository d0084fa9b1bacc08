#pragma once
// Where the address book keeps a peer's thumbnail: a PNG in the user data
// folder "thumbnails", named after the first 8 bytes of the SHA-256 of the
// address's text form (ports and path included), with "%u.png" of the
// client id as a second name; the 64 x 64 icon beside it has ".ico"
// appended to the PNG's name.

#include <cstdint>

#include "base/strings/string.h"
#include "net/address/net_address.h"

namespace app {

struct thumbnail_extent_t {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size the controlling side asks thumbnails in.
inline constexpr thumbnail_extent_t roster_thumbnail_size() { return {420, 300}; }

// The digest-named path of `address` (".png.ico" for the icon). Empty
// before the data folders are set up.
base::string_t roster_thumbnail_file(const tqnet::net_address_t& address, bool png);
// The path of an existing file under the digest name, else (for a client
// id other than 0) under the client id's name; false and empty when there
// is neither.
bool roster_thumbnail_path(base::string_t& out, bool png, const tqnet::net_address_t& address,
                           std::uint32_t client_id);

}  // namespace app
