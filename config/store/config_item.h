#pragma once
// A typed handle on one setting: reads the key's text from the provider,
// converts it to the value type, writes values back in a fixed text form,
// and carries the callback that the provider calls when the key changes.
// The provider keeps the callback's address, so an item never moves.

#include <cstdint>
#include <memory>

#include "base/error/exception.h"
#include "base/error/result.h"
#include "base/strings/color.h"
#include "base/strings/string.h"
#include "base/strings/text_number.h"
#include "config/store/config_listener.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"

namespace config {

// Text forms of the value types. A type of another library gets an item by
// specialising this template beside its own definition.
template <class T>
struct config_value_traits_t;

template <>
struct config_value_traits_t<bool> {
  static bool from_text(const base::string_t& text) { return base::string_to_bool(text); }
  static base::string_t to_text(bool value) { return value ? "true" : "false"; }
};

template <>
struct config_value_traits_t<uint16_t> {
  static uint16_t from_text(const base::string_t& text) { return base::string_to_uint16(text); }
  static base::string_t to_text(uint16_t value) { return base::string_t::format("%u", value); }
};

template <>
struct config_value_traits_t<uint32_t> {
  static uint32_t from_text(const base::string_t& text) { return base::string_to_uint32(text); }
  static base::string_t to_text(uint32_t value) { return base::string_t::format("%u", value); }
};

template <>
struct config_value_traits_t<uint64_t> {
  static uint64_t from_text(const base::string_t& text) { return base::string_to_uint64(text); }
  static base::string_t to_text(uint64_t value) {
    return base::string_t::format("%llu", static_cast<unsigned long long>(value));
  }
};

template <>
struct config_value_traits_t<base::string_t> {
  static base::string_t from_text(const base::string_t& text) { return text; }
  static base::string_t to_text(const base::string_t& value) { return value; }
};

template <>
struct config_value_traits_t<base::color_t> {
  static base::color_t from_text(const base::string_t& text) { return base::color_t::parse(text); }
  static base::string_t to_text(const base::color_t& value) {
    return base::string_t::format("#%02X%02X%02X%02X", value.r, value.g, value.b, value.a);
  }
};

// Written as "%u.%u" (category, code); a read takes that form back.
template <>
struct config_value_traits_t<result_t> {
  static result_t from_text(const base::string_t& text);
  static base::string_t to_text(const result_t& value) { return value.to_text(); }
};

// The program's reading of a bool setting outside an item: the texts
// config_item_t<bool> takes ("true" or "t", "false" or "f", 0 or 1), and
// `fallback` when the key is missing (or no provider) or holds another text.
bool read_bool_setting(config_provider_t* provider, const base::string_t& key, bool fallback,
                       bool* forced = nullptr);

namespace config_item_detail {
// Every key read through an item has a built-in default; a miss is a bug.
[[noreturn]] void missing_value(const base::string_t& key);
void conversion_failed(const base::string_t& key, const base::exception_t& error);
[[noreturn]] void no_provider(const base::string_t& key);
}  // namespace config_item_detail

template <class T>
class config_item_t {
 public:
  // Writes go to `location` (0: nowhere). The callback is registered for
  // the key even when it is empty; an empty one is never called.
  config_item_t(config_provider_t* provider, int32_t location, const base::string_t& key,
                const config_callback_t& callback = config_callback_t())
      : provider_(provider), location_(location), key_(key), cb_(callback), value_() {
    if (provider_ != nullptr) provider_->add_listener(key_, &cb_);
  }
  ~config_item_t() {
    if (provider_ != nullptr) provider_->remove_listener(&cb_);
  }
  config_item_t(const config_item_t&) = delete;
  config_item_t& operator=(const config_item_t&) = delete;

  // Reads and converts the key's text (13: from any location). A failed
  // conversion is logged and thrown on; the value then keeps its old state.
  const T& get(int32_t location = config_location_any, bool* forced = nullptr) {
    if (provider_ == nullptr) config_item_detail::no_provider(key_);
    if (!override_) override_ = std::make_unique<bool>(false);
    base::string_t text;
    if (!provider_->get_at(location, key_, text, override_.get(), nullptr)) {
      config_item_detail::missing_value(key_);
    }
    if (forced != nullptr) *forced = *override_;
    try {
      value_ = config_value_traits_t<T>::from_text(text);
    } catch (const base::exception_t& error) {
      config_item_detail::conversion_failed(key_, error);
      throw;
    }
    return value_;
  }

  // Keeps the value and writes its text at the item's location.
  void set(const T& value) {
    value_ = value;
    if (provider_ != nullptr) {
      provider_->set(location_, key_, config_value_traits_t<T>::to_text(value));
    }
  }

  const T& value() const { return value_; }
  const base::string_t& key() const { return key_; }
  int32_t location() const { return location_; }
  config_provider_t* provider() const { return provider_; }
  // The forced flag of the last read; false before any.
  bool forced() const { return override_ && *override_; }

 private:
  config_provider_t* provider_;
  int32_t location_;
  base::string_t key_;
  config_callback_t cb_;
  T value_;
  std::unique_ptr<bool> override_;
};

}  // namespace config
