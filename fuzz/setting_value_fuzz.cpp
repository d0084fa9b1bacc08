// Setting values as typed items read them: booleans, numbers, colours,
// results and the bandwidth-limit text. A text either converts or throws
// base::exception_t; what converts writes a text that converts back to the
// same value.

#include "app/settings/bandwidth_limit.h"
#include "base/error/exception.h"
#include "config/store/config_item.h"
#include "fuzz/fuzz_check.h"

namespace {

template <class T>
void check_traits(const base::string_t& text) {
  using traits_t = config::config_value_traits_t<T>;
  T value{};
  try {
    value = traits_t::from_text(text);
  } catch (const base::exception_t&) {
    return;
  }
  FUZZ_CHECK(traits_t::from_text(traits_t::to_text(value)) == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const base::string_t text = fuzz::text_of(data, size);
  check_traits<bool>(text);
  check_traits<uint16_t>(text);
  check_traits<uint32_t>(text);
  check_traits<uint64_t>(text);
  check_traits<base::string_t>(text);
  check_traits<base::color_t>(text);
  check_traits<result_t>(text);

  uint32_t enable = 7;
  uint32_t limit_after = 9;
  const bool read = app::parse_bandwidth_limit(text, enable, limit_after);
  if (read) FUZZ_CHECK(enable != 0xFFFFFFFFu && limit_after != 0xFFFFFFFFu);
  // A text that lacks either key leaves both as they were.
  if (text.find("enable_bandwidth_limit=") == base::string_t::npos ||
      text.find("limit_after=") == base::string_t::npos) {
    FUZZ_CHECK(!read && enable == 7 && limit_after == 9);
  }
  return 0;
}
