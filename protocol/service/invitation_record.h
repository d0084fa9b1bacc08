#pragma once
// A session invitation: token, client id, alias, name and time. Writing a
// record without token first gives it 16 random bytes, which it keeps.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/strings/string.h"

namespace app {

struct invitation_t {
  static constexpr std::uint32_t token_size = 16;

  // "%S,%u,%S,%S,%S": token as hex, client id, alias, name, time as "%llu";
  // makes the token first when missing.
  base::string_t to_text() const;
  // Throws base::exception_t when the generator fails.
  void ensure_token() const;

  // buf token, u32 client id, str alias, str name, u64 time.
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
  std::uint64_t time = 0;
};

}  // namespace app
