#include "app/frontend/roster_thumbnail.h"

#include "base/crypto/digest.h"
#include "base/files/fs.h"
#include "config/locations/data_locations.h"

namespace app {
namespace {

constexpr const char* thumbnails_folder = "thumbnails";

base::string_t with_kind(base::string_t path, bool png) {
  if (!png && !path.empty()) path += ".ico";
  return path;
}

bool is_file(const base::string_t& path) { return !path.empty() && base::file_exists(path); }

}  // namespace

base::string_t roster_thumbnail_file(const tqnet::net_address_t& address, bool png) {
  const base::string_t text = address.to_string();
  const base::string_t digest = base::sha256(text.c_str(), text.length()).to_hex();
  const base::string_t name = base::string_t::format("%s.png", digest.substr(0, 16).c_str());
  return with_kind(data_locations::user_data_path(thumbnails_folder, name), png);
}

bool roster_thumbnail_path(base::string_t& out, bool png, const tqnet::net_address_t& address,
                           std::uint32_t client_id) {
  out = roster_thumbnail_file(address, png);
  if (is_file(out)) return true;
  out = base::string_t();
  if (client_id == 0) return false;
  const base::string_t by_id =
      with_kind(data_locations::user_data_path(thumbnails_folder,
                                               base::string_t::format("%u.png", client_id)),
                png);
  if (!is_file(by_id)) return false;
  out = by_id;
  return true;
}

}  // namespace app
