// Announce records as a discovery datagram's payload carries them: any bytes
// read without failing (a short buffer leaves fields empty), and the record
// read writes a form that reads back to the same numbers and picture.

#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "fuzz/fuzz_check.h"
#include "protocol/service/discovery_records.h"

namespace {

base::auto_blob_t written(const app::discovery_announce_t& announce) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  announce.write(writer);
  return base::auto_blob_t(buffer.peek(buffer.size()), buffer.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const app::discovery_announce_t first =
      app::discovery_announce_t::read(fuzz::blob_of(data, size));
  first.to_string();
  first.host.to_string();
  const base::auto_blob_t once = written(first);
  const app::discovery_announce_t second = app::discovery_announce_t::read(once);
  // Texts are not compared: one that ends in a NUL byte loses it on reading
  // (the text type drops a trailing NUL), so they may shrink once more.
  FUZZ_CHECK(second.revision == first.revision && second.flags == first.flags);
  FUZZ_CHECK(second.major == first.major && second.minor == first.minor &&
             second.patch == first.patch && second.port == first.port);
  FUZZ_CHECK(second.host.reserved == first.host.reserved &&
             second.host.roster_item.id == first.host.roster_item.id &&
             second.host.os_type == first.host.os_type);
  // An entry with a path suffix travels folded into its address text, as
  // client id 0 and no alias (the roster form): only without one does the
  // client id survive as a number.
  if (first.host.roster_item.path_suffix.empty())
    FUZZ_CHECK(second.host.client_id() == first.host.client_id());
  FUZZ_CHECK(second.host.picture.size() == first.host.picture.size());
  FUZZ_CHECK(written(second).size() <= once.size());
  return 0;
}
