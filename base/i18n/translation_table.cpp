#include "base/i18n/translation_table.h"

#include <mutex>
#include <string>
#include <utility>

#include "base/i18n/translation_lines.h"

namespace base {

namespace {

constexpr uint32_t empty_size = 0;
constexpr const char* empty_text = "";
constexpr resource_t builtin_translation = {1, &empty_size, &empty_text};

}  // namespace

const resource_t& builtin_translation_text() { return builtin_translation; }

string_t resource_text(const resource_t& resource) {
  const char* data = resource.variant(0);
  uint32_t size = resource.variant_size(0);
  if (data == nullptr || size == 0) return string_t();
  return string_t(string_t::utf8, data, size);
}

translation_table_t::translation_table_t(const string_t& primary, const string_t& fallback,
                                         std::unique_ptr<platform::i_string_bundle_t> bundle)
    : logger_("translation"), bundle_(std::move(bundle)) {
  parse(primary);
  parse(fallback);
}

translation_table_t::~translation_table_t() = default;

void translation_table_t::parse(const string_t& text) {
  string_t key;
  string_t rest;
  for (const string_t& line : text_lines(text)) {
    if (!split_text_line(line, key, rest)) {
      logger_.error("Translation line without '=' skipped: %s", line.c_str());
      continue;
    }
    insert(key, trimmed(rest).unescaped());
  }
}

translation_table_t::pair_t* translation_table_t::find(const string_t& key) {
  for (pair_t& pair : pairs_) {
    if (pair.key == key) return &pair;
  }
  return nullptr;
}

bool translation_table_t::insert(const string_t& key, const string_t& value) {
  std::lock_guard<mutex_t> guard(mutex_);
  if (find(key) != nullptr) return false;
  pairs_.push_back(pair_t{key, value});
  return true;
}

const string_t& translation_table_t::store_locked(const string_t& key, const string_t& value) {
  if (pair_t* pair = find(key)) {
    pair->value = value;
    return pair->value;
  }
  return pairs_.push_back(pair_t{key, value}).value;
}

const string_t& translation_table_t::store(const string_t& key, const string_t& value) {
  std::lock_guard<mutex_t> guard(mutex_);
  return store_locked(key, value);
}

const string_t& translation_table_t::lookup(const string_t& key) {
  std::lock_guard<mutex_t> guard(mutex_);
  if (const pair_t* pair = find(key)) return pair->value;
  std::string answer = key.c_str();
  if (bundle_) answer = bundle_->localized_string(answer);
  return store_locked(key,
                      string_t(string_t::utf8, answer.data(), static_cast<int64_t>(answer.size())));
}

string_t translation_table_t::translate(const char* key) {
  std::lock_guard<mutex_t> guard(mutex_);
  return lookup(string_t(key));
}

uint32_t translation_table_t::count() {
  std::lock_guard<mutex_t> guard(mutex_);
  return pairs_.count();
}

}  // namespace base
