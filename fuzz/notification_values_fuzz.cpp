// The user-data notification as another process sends it: its fields alone,
// or the whole by-value reference that carries it. What reads must read
// again the same after it is written out.

#include "addressbook/notification_values.h"
#include "fuzz/fuzz_check.h"
#include "pluginhost/register.h"
#include "rpc/core/except.h"

namespace {

base::auto_blob_t written(app::user_data_notification_t& value) {
  base::auto_blob_t blob;
  quiver::net_stream_writer_t out(blob);
  value.marshal(out);
  blob.truncate(out.get_position());
  return blob;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  static const bool registered =
      (spine::register_factories(), app::register_user_data_factories(), true);
  (void)registered;
  quiver::net_stream_reader_t in(fuzz::blob_of(data + 1, size - 1));
  try {
    if (data[0] % 2 == 0) {
      app::user_data_notification_ref_t first(new app::user_data_notification_t());
      first->unmarshal(in);
      const base::auto_blob_t blob = written(*first);
      quiver::net_stream_reader_t again(blob);
      app::user_data_notification_ref_t second(new app::user_data_notification_t());
      second->unmarshal(again);
      FUZZ_CHECK(again.remaining() == 0);
      FUZZ_CHECK(second->client_id == first->client_id && second->alias == first->alias);
    } else {
      quiver::unknown_ref_t value;
      in.read_interface(value);
      if (auto data_value = quiver::query<app::user_data_notification_t>(value.get())) {
        // Rebuilt as its class: its fields survive another trip.
        const base::auto_blob_t blob = written(*data_value);
        quiver::net_stream_reader_t again(blob);
        app::user_data_notification_ref_t copy(new app::user_data_notification_t());
        copy->unmarshal(again);
        FUZZ_CHECK(copy->alias == data_value->alias);
      }
    }
  } catch (const quiver::except_t&) {
    // Short or malformed input: the readers' documented failure.
  }
  return 0;
}
