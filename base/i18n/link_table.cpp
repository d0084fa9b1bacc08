#include "base/i18n/link_table.h"

#include "base/error/exception.h"
#include "base/i18n/translation_lines.h"

namespace base {

namespace {

constexpr const char* link_suffix = ".href";

bool ends_with(const string_t& text, const char* ending) {
  const string_t tail(ending);
  return text.length() >= tail.length() &&
         text.rfind(tail, text.length() - tail.length()) == text.length() - tail.length();
}

string_t component_or_empty(const url_t& url, uint32_t number) {
  return url.has_component(number) ? url.component(number) : string_t();
}

}  // namespace

bool is_acceptable_link(const url_t& url) {
  if (url.is_invalid()) return false;
  const string_t host = component_or_empty(url, url_host);
  // A link without a host cannot be opened.
  if (host.empty()) return false;
  if (!(component_or_empty(url, url_scheme) == "https")) return false;
  if (host.find(link_table_t::product_word) == string_t::npos) return true;
  return ends_with(host, link_table_t::maker_domain_ending);
}

link_table_t::link_table_t(const string_t& text, const string_t& language)
    : logger_("links"), language_(language) {
  parse(text);
}

link_table_t::~link_table_t() = default;

void link_table_t::parse(const string_t& text) {
  string_t name;
  string_t address;
  for (const string_t& line : text_lines(text)) {
    if (!split_text_line(line, name, address)) {
      logger_.error("Link line without '=' skipped: %s", line.c_str());
      continue;
    }
    if (!ends_with(name, link_suffix)) continue;
    uint32_t placeholder = address.find(locale_placeholder);
    if (placeholder != string_t::npos) {
      address = address.substr(0, placeholder) + language_ +
                address.substr(placeholder + string_t(locale_placeholder).length());
    }
    url_t url;
    try {
      url = url_t(trimmed(address).unescaped());
    } catch (const exception_t&) {
      continue;
    }
    if (is_acceptable_link(url)) insert(name, url);
  }
}

bool link_table_t::insert(const string_t& name, const url_t& url) {
  return links_.insert(name, url);
}

url_t link_table_t::find(const string_t& name) {
  if (const url_t* url = links_.find(name)) return *url;
  logger_.warning("No link named %s", name.c_str());
  return url_t();
}

}  // namespace base
