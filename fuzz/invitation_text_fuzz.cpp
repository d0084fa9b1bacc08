// The invitation lists as "user.conf" holds them: any text reads, and once
// written the lists read back to the same text. An alias or name written
// into an invitation reads back unchanged.
//
// Input: a list text; the same bytes are also tried as an alias and name.

#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "protocol/service/invitation_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  // The stored bytes end at their first zero.
  const void* nul = std::memchr(data, 0, size);
  const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  const base::string_t text = fuzz::text_of(data, length);

  const app::invitation_list_t list = app::invitation_list_from_text(text);
  const base::string_t written = app::invitation_list_text(list);
  const app::invitation_list_t again = app::invitation_list_from_text(written);
  FUZZ_CHECK(again.size() == list.size());
  FUZZ_CHECK(app::invitation_list_text(again) == written);

  app::invitation_t record(7, base::auto_blob_t(), 9);
  record.alias = text;
  record.name = text;
  const app::invitation_t back = app::invitation_t::from_text(record.to_text());
  FUZZ_CHECK(back.alias == text && back.name == text);
  FUZZ_CHECK(back.client_id == 7 && back.time == 9);
  FUZZ_CHECK(back.has_token(record.token));
  return 0;
}
