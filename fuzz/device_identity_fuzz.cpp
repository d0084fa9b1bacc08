// The device identity's stored record as the global cache gives it back,
// and the test relay's reading of a request. What reads must read again
// the same.

#include "fuzz/fuzz_check.h"
#include "netservices/identity/device_record.h"
#include "testing/device_id_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  const base::auto_blob_t rest = fuzz::blob_of(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    tqnet::device_id_record_t record;
    if (tqnet::device_id_record_t::decode(rest, record)) {
      tqnet::device_id_record_t again;
      FUZZ_CHECK(tqnet::device_id_record_t::decode(record.encode(), again));
      FUZZ_CHECK(again.tag == record.tag && again.device_id == record.device_id &&
                 again.credential == record.credential);
    }
  } else {
    const ::testing::bytes_t bytes(data + 1, data + size);
    (void)::testing::decode_device_id_request(bytes);
  }
  return 0;
}
