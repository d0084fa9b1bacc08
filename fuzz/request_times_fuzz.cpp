// What the support-queue windows derive from a request's times, which the
// server sends as any 64-bit numbers. No overflow: a start after the clock
// is never "in the past", an expired request has no time left, and the
// times left shrink as the clock moves on.
//
// Input: status byte, then start, expiry and two clock readings (64-bit,
// big-endian).

#include "base/wire/data_reader.h"
#include "fuzz/fuzz_check.h"
#include "supportqueue/request_times.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  base::prot::data_reader_be_t in(data, static_cast<uint32_t>(size));
  in.set_throw_on_error(false);
  std::uint8_t status = 0;
  std::uint64_t now = 0;
  std::uint64_t later = 0;
  app::session_request_t request;
  in.read_u8(status);
  in.read_u64(request.startDate);
  in.read_u64(request.expireDate);
  in.read_u64(now);
  in.read_u64(later);
  request.status = status;
  if (later < now) std::swap(later, now);

  const std::int64_t start_in = app::scheduled_in(request, now);
  const std::int64_t expiry_in = app::expires_in(request, now);
  if (request.startDate == 0) FUZZ_CHECK(start_in == 0);
  if (request.startDate > now) FUZZ_CHECK(start_in > 0);
  if (request.startDate != 0 && request.startDate < now) FUZZ_CHECK(start_in < 0);
  if (request.expireDate == 0) FUZZ_CHECK(expiry_in == 0);
  if (app::is_expired(request, now)) FUZZ_CHECK(expiry_in <= 0);
  if (app::is_scheduled(request)) FUZZ_CHECK(request.startDate != 0);
  FUZZ_CHECK(app::scheduled_in(request, later) <= start_in);
  FUZZ_CHECK(app::expires_in(request, later) <= expiry_in);
  FUZZ_CHECK(app::result_name(status) != nullptr);
  return 0;
}
