#pragma once
// Images of in-app messages that the service fetches for a link's process:
// the folder comes from the link's kernel-verified user (its data
// directory's "msg_thumbnails/<channel>"), never from the request alone,
// and the image is written below a descriptor of that folder without
// following links.

#include <cstdint>
#include <string>

#include "base/memory/blob.h"
#include "base/strings/string.h"

namespace app {

// The largest image taken from the relay.
inline constexpr std::uint32_t max_message_image_bytes = 4u << 20;

// A plain file name: not empty, no "/", no NUL, not "." or "..", no "..".
bool message_image_name_ok(const base::string_t& name);

// Whether `directory` is "<user_data_dir>/msg_thumbnails/<decimal channel>".
bool is_message_image_folder(const base::string_t& directory, const base::string_t& user_data_dir);

// Writes the bytes as directory/name: the folder is walked from "/" one
// component at a time without following links and must belong to `uid`;
// the file is made fresh (O_CREAT|O_EXCL|O_NOFOLLOW under a temporary
// name) and renamed over the old one. An empty text on success, else why not.
std::string write_message_image(const base::string_t& directory, const base::string_t& name,
                                const base::auto_blob_t& bytes, std::uint32_t uid);

// The same when root writes for another user: the folder lies below that
// user's `home` (from the password entry), which must be the user's own;
// from there each component is opened without following links and must be
// the user's and writable by nobody else. Missing folders are made (0700)
// and handed to the user before they appear, and so is the file.
std::string write_message_image_below_home(const base::string_t& home,
                                           const base::string_t& directory,
                                           const base::string_t& name,
                                           const base::auto_blob_t& bytes, std::uint32_t uid);

}  // namespace app
