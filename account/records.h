#pragma once
// The account records as they travel between processes, each a versioned
// record: readers take the fields their writer's count announces and skip
// fields they do not know.

#include <cstdint>
#include <vector>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "config/store/app_interfaces.h"
#include "rpc/streams/stream.h"

namespace account {

// What the service answers a login or a token refresh with.
struct login_result_t {
  base::auto_blob_t token;
  base::string_t account_name;
  base::string_t first_name;
  base::string_t surname;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
};

// What the service answers a login-information request with.
struct login_info_t {
  std::uint8_t state = 0;
  base::string_t account_name;
  base::string_t first_name;
  base::string_t surname;
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
};

void write_account_info(const account_info_t& info, quiver::i_stream_writer_t& out);
// Fills what the record announces; the list's elements are appended.
void read_account_info(account_info_t& info, quiver::i_stream_reader_t& in);
inline void read_login_result(login_result_t& result, quiver::i_stream_reader_t& in) {
  result.read(in);
}
inline void read_login_info(login_info_t& info, quiver::i_stream_reader_t& in) { info.read(in); }

// The wire form of account_info_t, for the interface tables.
struct account_info_w {
  static void write(quiver::i_stream_writer_t& out, const account_info_t& v) {
    write_account_info(v, out);
  }
  static void read(quiver::i_stream_reader_t& in, account_info_t& v) { read_account_info(v, in); }
};

}  // namespace account
