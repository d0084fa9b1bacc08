// The call-stream readers of both byte orders over arbitrary bytes: the
// framework's records, texts, buffers, id lists and interface pointers (a
// plain stream: no class source, no locator). Records that read are written
// back and read again to the same value. Readers may only throw except_t.
//
// Input: one byte that picks the order (bit 0) and the value kind, then the bytes.

#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "rpc/apartments/connection_info.h"
#include "rpc/core/except.h"
#include "rpc/core/object_ref.h"
#include "rpc/core/rpc_apartment.h"
#include "rpc/streams/stream.h"
#include "rpc/streams/versioned.h"

namespace {

template <class Reader, class Writer>
void read_all(const base::auto_blob_t& bytes, std::uint8_t kind) {
  Reader r(bytes);
  while (r.remaining() > 0) {
    switch (kind % 8) {
      case 0: {
        quiver::rpc_address_t a;
        a.read(r);
        base::auto_blob_t out;
        Writer w(out);
        a.write(w);
        out.truncate(w.get_position());
        Reader again(out);
        quiver::rpc_address_t b;
        b.read(again);
        FUZZ_CHECK(a == b);
        break;
      }
      case 1: {
        quiver::object_ref_t ref;
        ref.read(r);
        base::auto_blob_t out;
        Writer w(out);
        ref.write(w);
        out.truncate(w.get_position());
        Reader again(out);
        quiver::object_ref_t back;
        back.read(again);
        FUZZ_CHECK(ref == back);
        break;
      }
      case 2: {
        quiver::rpc_ref_t ref;
        ref.read(r);
        break;
      }
      case 3: {
        base::string_t text;
        r.read_string(text);
        base::auto_blob_t blob;
        r.read_blob(blob);
        break;
      }
      case 4: {
        quiver::guid_array_t ids;
        r.read_guid_array(ids);
        break;
      }
      case 5: {
        quiver::unknown_ref_t object;
        r.read_interface(object);  // a plain stream refuses or drops references
        break;
      }
      case 6: {
        quiver_impl::connection_info_t info;
        info.read(r);
        quiver_impl::rpc_address_logout_t logout;
        logout.read(r);
        break;
      }
      default: {
        std::uint64_t v;
        quiver::read_versioned_u64(v, r);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::uint8_t pick = data[0];
  const base::auto_blob_t bytes(data + 1, static_cast<std::uint32_t>(size - 1));
  try {
    if (pick & 1) {
      read_all<quiver::net_stream_reader_t, quiver::net_stream_writer_t>(bytes, pick >> 1);
    } else {
      read_all<quiver::stream_reader_t, quiver::stream_writer_t>(bytes, pick >> 1);
    }
  } catch (const quiver::except_t&) {
  }
  return 0;
}
