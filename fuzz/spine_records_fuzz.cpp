// The records the plug-in host's interfaces carry, as another process or
// machine sends them: one record or a list of them, chosen by the first
// byte. What reads must read again the same after it is written out.

#include <vector>

#include "fuzz/fuzz_check.h"
#include "pluginhost/records.h"
#include "rpc/core/except.h"
#include "rpc/kit/wire.h"

namespace {

template <class R>
void round_trip(quiver::i_stream_reader_t& in) {
  R first;
  quiver::wire_for<R>::read(in, first);
  base::auto_blob_t blob;
  quiver::net_stream_writer_t out(blob);
  quiver::wire_for<R>::write(out, first);
  blob.truncate(out.get_position());
  quiver::net_stream_reader_t again(blob);
  R second;
  quiver::wire_for<R>::read(again, second);
  FUZZ_CHECK(again.remaining() == 0);
  FUZZ_CHECK(second == first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  quiver::net_stream_reader_t in(fuzz::blob_of(data + 1, size - 1));
  try {
    switch (data[0] % 12) {
      case 0:
        round_trip<spine::recent_session_t>(in);
        break;
      case 1:
        round_trip<spine::version_t>(in);
        break;
      case 2:
        round_trip<spine::meeting_join_params_t>(in);
        break;
      case 3:
        round_trip<spine::meeting_create_params_t>(in);
        break;
      case 4:
        round_trip<spine::chat_join_channel_params_t>(in);
        break;
      case 5:
        round_trip<spine::chat_create_channel_params_t>(in);
        break;
      case 6:
        round_trip<spine::chat_server_settings_t>(in);
        break;
      case 7:
        round_trip<spine::chat_server_role_t>(in);
        break;
      case 8:
        round_trip<spine::user_info_t>(in);
        break;
      case 9:
        round_trip<spine::user_info_pair_t>(in);
        break;
      case 10:
        round_trip<std::vector<spine::recent_session_t>>(in);
        break;
      default:
        round_trip<std::vector<base::string_t>>(in);
        break;
    }
  } catch (const quiver::except_t&) {
    // Short or malformed input: the readers' documented failure.
  }
  return 0;
}
