#pragma once
// Named web links of the user interface. A link text ("name=address" lines)
// maps names ending in ".href" to URLs; the user-interface language fills
// the first "${LOCALE}" of an address. Only secure links are kept, and a
// host carrying the product's name must lie in the maker's domain ending.
// Built once and only read afterwards, so `find` may run on any thread.

#include "base/containers/hash_map.h"
#include "base/logging/logger.h"
#include "base/memory/resource.h"
#include "base/strings/string.h"
#include "base/strings/url.h"

namespace base {

class link_table_t {
 public:
  // The word in a host that marks it as one of the maker's.
  static constexpr const char* product_word = "korvane";
  // The ending that such a host must have.
  static constexpr const char* maker_domain_ending = ".com";
  static constexpr const char* locale_placeholder = "${LOCALE}";

  link_table_t(const string_t& text, const string_t& language);
  ~link_table_t();
  link_table_t(const link_table_t&) = delete;
  link_table_t& operator=(const link_table_t&) = delete;

  // Adds the links of a text. A line without "=" is logged; lines whose
  // name lacks ".href", whose address does not parse or has no host, or
  // that fail the security rules are skipped silently.
  void parse(const string_t& text);
  // Adds the entry unless the name is present; true when added.
  bool insert(const string_t& name, const url_t& url);
  // A copy of the URL; for an unknown name a warning and the empty
  // (invalid) URL.
  url_t find(const string_t& name);

  uint32_t count() const { return links_.count(); }
  const string_t& language() const { return language_; }

 private:
  logger_t logger_;
  data::hash_map_t<url_t> links_;
  string_t language_;
};

// Whether a parsed link may enter the table.
bool is_acceptable_link(const url_t& url);

// The program's link text: one UTF-8 variant.
const resource_t& builtin_link_text();

}  // namespace base
