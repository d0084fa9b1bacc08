#pragma once
// Names of objects that processes of one installation meet through:
// shared-memory segments, the FIFOs of named events, process mutexes.
//
// A name is a prefix (the key prefix "tq" or a namespace of the caller's)
// and the object's own name. Its plain form "prefix_name" names file-system
// objects; its system form, "x86_64_" and 16 hex digits from two XXH32
// hashes of the plain form, names the segment's file. Scope and user id
// travel with the name for the callers; neither enters either form.

#include <cstdint>

#include "base/strings/string.h"

namespace base {

class system_object_name_t {
 public:
  enum scope_t : std::uint8_t {
    scope_unset = 0,
    scope_global = 1,
    scope_local = 2,
    scope_user = 3,
  };

  system_object_name_t() = default;
  explicit system_object_name_t(const string_t& prefix);
  // Scope 3 with user id 0 is kept as scope 1.
  system_object_name_t(std::uint8_t scope, const string_t& prefix, const string_t& name,
                       std::int32_t user_id);
  // Global.
  system_object_name_t(const string_t& prefix, const string_t& name);
  // Per user; global for user id 0.
  system_object_name_t(const string_t& prefix, const string_t& name, std::int32_t user_id);

  // The name followed by "_" and the suffix; an empty suffix changes nothing.
  system_object_name_t with_suffix(const string_t& suffix) const;
  // The text, "_" and the name; an empty text changes nothing.
  system_object_name_t with_name_prefix(const string_t& text) const;
  void set_prefix(const string_t& prefix) { prefix_ = prefix; }

  // "prefix_name".
  string_t plain_name() const;
  // The architecture word, "_" and 16 lower-case hex digits; 23 characters.
  string_t system_name() const;

  std::uint8_t scope() const { return scope_; }
  const string_t& name() const { return name_; }
  const string_t& prefix() const { return prefix_; }
  std::int32_t user_id() const { return user_id_; }

 private:
  std::uint8_t scope_ = scope_unset;
  string_t name_;
  string_t prefix_;
  std::int32_t user_id_ = 0;
};

// The file of the object of that name (its system form) in the object
// directory of `home_uid` (platform/object_home.h); empty when that user has
// none to use.
string_t object_file_path(const system_object_name_t& name, std::uint32_t home_uid);

}  // namespace base
