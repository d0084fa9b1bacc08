#pragma once
// One setting read once, without a watched item: its value, or the
// fallback when no layer holds it or its text does not convert.

#include "base/error/exception.h"
#include "base/strings/string.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"

namespace app {

template <class T>
T setting_or(config::config_provider_t* provider, const char* key, T fallback,
             std::int32_t location = config::config_location_any) {
  base::string_t text;
  if (provider == nullptr || !provider->get_at(location, key, text)) return fallback;
  try {
    return config::config_value_traits_t<T>::from_text(text);
  } catch (const base::exception_t&) {
    return fallback;
  }
}

}  // namespace app
