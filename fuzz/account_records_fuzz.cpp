// The account records and by-value objects as another process sends them.
// The first byte picks the reader; a record that reads must read again the
// same after it is written out.

#include "account/interfaces.h"
#include "account/kits.h"
#include "account/records.h"
#include "fuzz/fuzz_check.h"
#include "pluginhost/register.h"
#include "rpc/core/except.h"

namespace {

template <class T, class Read, class Write>
void round_trip(quiver::i_stream_reader_t& in, Read&& read, Write&& write) {
  T first;
  read(first, in);
  base::auto_blob_t blob;
  quiver::net_stream_writer_t out(blob);
  write(first, out);
  blob.truncate(out.get_position());
  quiver::net_stream_reader_t again(blob);
  T second;
  read(second, again);
  FUZZ_CHECK(again.remaining() == 0);
  base::auto_blob_t blob2;
  quiver::net_stream_writer_t out2(blob2);
  write(second, out2);
  blob2.truncate(out2.get_position());
  FUZZ_CHECK(blob2 == blob);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  static const bool registered =
      (account::register_interfaces(), spine::register_factories(), true);
  (void)registered;
  quiver::net_stream_reader_t in(fuzz::blob_of(data + 1, size - 1));
  try {
    switch (data[0] % 4) {
      case 0:
        round_trip<account::account_info_t>(
            in, [](auto& v, auto& r) { account::read_account_info(v, r); },
            [](const auto& v, auto& w) { account::write_account_info(v, w); });
        break;
      case 1:
        round_trip<account::login_result_t>(
            in, [](auto& v, auto& r) { v.read(r); }, [](const auto& v, auto& w) { v.write(w); });
        break;
      case 2:
        round_trip<account::login_info_t>(
            in, [](auto& v, auto& r) { v.read(r); }, [](const auto& v, auto& w) { v.write(w); });
        break;
      default: {
        // A value arrives in a holder and leaves as it came.
        const std::uint32_t start = in.get_position();
        quiver::unknown_ref_t value;
        in.read_interface(value);
        if (!value) break;
        const std::uint32_t used = in.get_position() - start;
        base::auto_blob_t blob;
        quiver::net_stream_writer_t out(blob);
        out.write_interface(value, quiver::base_interface_id);
        FUZZ_CHECK(out.get_position() <= used + 16);
        break;
      }
    }
  } catch (const quiver::except_t&) {
    // Short or malformed input: the readers' documented failure.
  }
  return 0;
}
