#pragma once
// Translation keys to user-interface texts. The table is filled from
// translation texts ("key=value" lines) and serves as a cache in front of
// the program's string tables: a key it lacks is asked of the bundle once
// and the answer stays for the life of the table. A key nobody knows
// translates to itself.

#include <cstdint>
#include <memory>

#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/memory/resource.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "platform/bundle_strings.h"

namespace base {

class translation_table_t {
 public:
  // Parses `primary`, then `fallback` into the same list, so the fallback
  // only adds keys the primary lacks. Misses are asked of `bundle`; without
  // one a missing key answers with itself.
  translation_table_t(const string_t& primary, const string_t& fallback,
                      std::unique_ptr<platform::i_string_bundle_t> bundle = nullptr);
  ~translation_table_t();
  translation_table_t(const translation_table_t&) = delete;
  translation_table_t& operator=(const translation_table_t&) = delete;

  // Adds the lines of one text: lines cut at CR and LF, empty ones
  // skipped; a line splits at its first "=" into a trimmed key and a
  // trimmed, unescaped value; the first line of a key wins; a line without
  // "=" is logged and skipped.
  void parse(const string_t& text);

  // Appends the pair unless the key is present; true when appended.
  bool insert(const string_t& key, const string_t& value);

  // The stored value, asking the bundle on a miss. The reference stays
  // valid as long as the table; its text changes only when `store` replaces
  // it, so callers on other threads should use `translate`.
  const string_t& lookup(const string_t& key);

  // Replaces the value of an existing key, else appends the pair.
  const string_t& store(const string_t& key, const string_t& value);

  // A copy of the lookup's answer, taken under the table's lock.
  string_t translate(const char* key);

  uint32_t count();

 private:
  struct pair_t {
    string_t key;
    string_t value;
  };

  // The pair of `key`, or null; the caller holds the mutex.
  pair_t* find(const string_t& key);
  const string_t& store_locked(const string_t& key, const string_t& value);

  logger_t logger_;
  // Lookups add pairs on a miss; several threads translate at once.
  mutex_t mutex_;
  data::list_t<pair_t> pairs_;
  std::unique_ptr<platform::i_string_bundle_t> bundle_;
};

// The built-in translation text: one variant, empty.
const resource_t& builtin_translation_text();

// Variant 0 of a built-in text as UTF-8 (a leading byte-order mark dropped).
string_t resource_text(const resource_t& resource);

}  // namespace base
