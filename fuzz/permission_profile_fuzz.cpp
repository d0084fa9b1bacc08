// The text form of a permission profile, as it arrives in maps of
// user.conf and in packets: the input's bytes as the decoded form and the
// input as hex text. Any input reads without a crash; a record that read
// writes a text that reads back to the same record.

#include "fuzz/fuzz_check.h"
#include "protocol/records/permission_profile.h"

namespace {

void check_round_trip(const app::permission_profile_t& record) {
  const base::string_t text = record.to_text();
  app::permission_profile_t again;
  FUZZ_CHECK(app::permission_profile_t::from_text(text, again));
  FUZZ_CHECK(again.to_text() == text);
  FUZZ_CHECK(text.length() == 2 * (193 + record.name.length()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  app::permission_profile_t record;
  const base::auto_blob_t bytes = fuzz::blob_of(data, size);
  if (app::permission_profile_t::from_text(bytes.to_hex(), record)) check_round_trip(record);
  app::permission_profile_t from_text;
  if (app::permission_profile_t::from_text(fuzz::text_of(data, size), from_text)) {
    check_round_trip(from_text);
  }
  return 0;
}
