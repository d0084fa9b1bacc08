#include "base/strings/base64.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>

namespace base {

namespace {

struct bio_chain_deleter_t {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using bio_chain_t = std::unique_ptr<BIO, bio_chain_deleter_t>;

// A Base64 filter on top of `sink`; the chain owns both.
bio_chain_t base64_over(BIO* sink) {
  if (sink == nullptr) return nullptr;
  BIO* filter = BIO_new(BIO_f_base64());
  if (filter == nullptr) {
    BIO_free(sink);
    return nullptr;
  }
  return bio_chain_t(BIO_push(filter, sink));
}

}  // namespace

string_t base64_encode(const void* data, uint32_t size, bool line_breaks) {
  if (size == 0) return string_t();
  bio_chain_t chain = base64_over(BIO_new(BIO_s_mem()));
  if (!chain) return string_t();
  if (!line_breaks) BIO_set_flags(chain.get(), BIO_FLAGS_BASE64_NO_NL);
  const auto* bytes = static_cast<const unsigned char*>(data);
  uint32_t done = 0;
  while (done < size) {
    const uint32_t left = size - done;
    const int piece = static_cast<int>(left > 0x40000000u ? 0x40000000u : left);
    const int written = BIO_write(chain.get(), bytes + done, piece);
    if (written <= 0) return string_t();
    done += static_cast<uint32_t>(written);
  }
  if (BIO_flush(chain.get()) != 1) return string_t();
  BUF_MEM* memory = nullptr;
  BIO_get_mem_ptr(BIO_next(chain.get()), &memory);
  if (memory == nullptr || memory->length == 0) return string_t();
  return string_t(string_t::native, memory->data, static_cast<int64_t>(memory->length));
}

string_t base64_encode(const string_t& text, string_t::encoding_t encoding, bool line_breaks) {
  // The conversion appends a terminator: one byte, or one wide character.
  const auto_blob_t bytes = text.to_blob(encoding);
  const uint32_t terminator = encoding == string_t::wide ? sizeof(wchar_t) : 1;
  if (bytes.size() <= terminator) return string_t();
  return base64_encode(bytes.data(), bytes.size() - terminator, line_breaks);
}

auto_blob_t base64_decode(const string_t& text) {
  if (text.length() > INT32_MAX) return auto_blob_t(uint32_t{0});
  bio_chain_t chain = base64_over(BIO_new_mem_buf(text.c_str(), static_cast<int>(text.length())));
  if (!chain) return auto_blob_t(uint32_t{0});
  BIO_set_flags(chain.get(), BIO_FLAGS_BASE64_NO_NL);
  // Four characters give at most three bytes.
  const uint32_t capacity = text.length() / 4 * 3 + 3;
  auto_blob_t out(capacity);
  auto* bytes = static_cast<unsigned char*>(out.data());
  uint32_t total = 0;
  while (total < capacity) {
    const int n = BIO_read(chain.get(), bytes + total, static_cast<int>(capacity - total));
    if (n <= 0) break;
    total += static_cast<uint32_t>(n);
  }
  out.truncate(total);
  return out;
}

string_t base64_decode_to_string(const string_t& text, string_t::encoding_t encoding) {
  const auto_blob_t bytes = base64_decode(text);
  return string_t(encoding, bytes.data(), bytes.size());
}

}  // namespace base
