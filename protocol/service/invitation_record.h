#pragma once
// A session invitation: token, client id, alias, name and expiry. Reading,
// printing, comparing or writing a record without token first gives it 16
// random bytes, which it keeps.

#include <cstdint>
#include <vector>

#include "base/memory/blob.h"
#include "base/strings/string.h"

namespace app {

struct invitation_t {
  static constexpr std::uint32_t token_size = 16;

  invitation_t() = default;
  invitation_t(std::uint32_t client, const base::auto_blob_t& bytes, std::uint64_t expiry)
      : token(bytes), client_id(client), time(expiry) {}

  // "%S,%u,%S,%S,%S": token as hex, client id, alias, name, expiry as
  // "%llu"; makes the token first when missing. An alias or name holding
  // ",", ";" or one of the escapes below is written with "%2C", "%3B" and
  // "%25" for those, so it reads back unchanged; other texts as they are.
  base::string_t to_text() const;
  // Fields split at ","; bad hex gives no token, a bad id 0, an expiry
  // without leading digits 0; missing fields stay empty, extra ones are
  // ignored.
  static invitation_t from_text(const base::string_t& text);
  // Shows a digest of the token, never the token.
  base::string_t to_log_text() const;
  // The name, else the alias, else the client id.
  base::string_t display_text() const;
  // Expired once `now_us` reaches the expiry.
  bool expired(std::uint64_t now_us) const { return now_us >= time; }
  bool expired() const;
  // Byte for byte, in time independent of where they differ; makes this
  // record's token first when missing.
  bool has_token(const base::auto_blob_t& other) const;
  // Throws base::exception_t when the generator fails.
  void ensure_token() const;

  // buf token, u32 client id, str alias, str name, u64 expiry.
  template <class io_t>
  void fields(io_t& io) {
    if constexpr (!io_t::reading) ensure_token();
    io.buf(token).u32(client_id).str(alias).str(name).u64(time);
  }

  // Mutable: writing or printing a record without token gives it one.
  mutable base::auto_blob_t token;
  std::uint32_t client_id = 0;
  base::string_t alias;
  base::string_t name;
  std::uint64_t time = 0;  // expiry, microseconds since 1970
};

using invitation_list_t = std::vector<invitation_t>;

// The texts joined by ";"; the empty text for no invitations.
base::string_t invitation_list_text(const invitation_list_t& list);
// Pieces split at ";", empty ones skipped.
invitation_list_t invitation_list_from_text(const base::string_t& text);

}  // namespace app
