#include "base/strings/text_split.h"

#include <cstring>
#include <memory>

#include "base/strings/string_ref.h"
#include "base/strings/text_tokenizer.h"

namespace base {

namespace {

// Hands every piece of the tokenizer to `take`.
template <class take_t>
void for_each_piece(string_tokenizer_t tokenizer, take_t take) {
  for (; tokenizer.valid(); tokenizer.next()) take(tokenizer.current());
}

}  // namespace

void split(const string_t& text, char separator, bool keep_empty, data::array_t<string_t>& pieces) {
  for_each_piece(string_tokenizer_t(text, separator, !keep_empty),
                 [&](string_t piece) { pieces.append(std::move(piece)); });
}

void split_to_list(const string_t& text, char separator, bool keep_empty,
                   data::list_t<string_t>& pieces) {
  for_each_piece(string_tokenizer_t(text, separator, !keep_empty),
                 [&](string_t piece) { pieces.push_back(std::move(piece)); });
}

void split_any_to_list(const string_t& text, const char* separators, bool keep_empty,
                       data::list_t<string_t>& pieces) {
  for_each_piece(string_tokenizer_t(text, separators, !keep_empty),
                 [&](string_t piece) { pieces.push_back(std::move(piece)); });
}

string_t join(const data::list_t<string_t>& elements, const string_t& separator) {
  uint64_t total = 0;
  uint32_t count = 0;
  for (const string_t& element : elements) {
    total += element.length();
    ++count;
  }
  if (count == 0) return empty_string();
  total += static_cast<uint64_t>(count - 1) * separator.length();
  if (total == 0) return empty_string();
  std::unique_ptr<char[]> bytes(new char[total]);
  char* out = bytes.get();
  bool first = true;
  for (const string_t& element : elements) {
    if (!first) out += separator.copy_to(out);
    first = false;
    out += element.copy_to(out);
  }
  return string_t(string_t::native, bytes.get(), static_cast<int64_t>(total));
}

string_t trimmed(const string_t& text) {
  string_ref_t view(text);
  view.trim();
  return view.str();
}

bool contains_any_of(const string_t& text, const char* set, uint32_t count) {
  if (set == nullptr || count == 0) return false;
  const char* bytes = text.c_str();
  for (uint32_t i = 0; i < text.length(); ++i) {
    if (std::memchr(set, static_cast<unsigned char>(bytes[i]), count) != nullptr) return true;
  }
  return false;
}

}  // namespace base
