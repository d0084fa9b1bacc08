#pragma once
// How the settings pages read and write one setting: a short-lived typed
// handle on one key and the location its writes go to (0: it only reads).
// A read asks every layer and says whether a policy forces the value, which
// the page then shows as a disabled control.

#include <cstdint>

#include "base/error/exception.h"
#include "base/strings/string.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"

namespace ui {

template <class T>
struct setting_read_t {
  T value{};
  bool forced = false;
};

template <class T>
class setting_t {
 public:
  setting_t(config::config_provider_t* provider, int32_t location, const char* key)
      : item_(provider, location, key) {}

  // From the highest layer holding the key. A stored text that does not
  // convert (the item logs it) reads as the type's zero value, so a page
  // shows something instead of failing in its slot.
  setting_read_t<T> read() {
    setting_read_t<T> result;
    try {
      result.value = item_.get(config::config_location_any, &result.forced);
    } catch (const base::exception_t&) {
      result.value = T{};
    }
    return result;
  }
  // False at location 0 or when the layer refuses.
  bool write(const T& value) {
    if (item_.location() == config::config_location_none || item_.provider() == nullptr) {
      return false;
    }
    return item_.provider()->set(item_.location(), item_.key(),
                                 config::config_value_traits_t<T>::to_text(value));
  }

 private:
  config::config_item_t<T> item_;
};

// An unsigned flag: on when not 0, written as 1 or 0.
setting_read_t<bool> read_flag(config::config_provider_t* provider, const char* key);
bool write_flag(config::config_provider_t* provider, int32_t location, const char* key, bool on);

}  // namespace ui
