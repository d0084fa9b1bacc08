#include "base/strings/key_prefix.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

const char k_default_prefix[] = "tq";
const char k_product_word[] = "korvane";

std::atomic<const char*> g_prefix{nullptr};
// The product word for a custom prefix; the default word needs no buffer.
char g_product[32] = {};
std::atomic<bool> g_custom_product{false};

}  // namespace

namespace base {

const char* key_prefix() {
  const char* prefix = g_prefix.load(std::memory_order_acquire);
  return prefix != nullptr ? prefix : k_default_prefix;
}

const char* product_name() {
  return g_custom_product.load(std::memory_order_acquire) ? g_product : k_product_word;
}

void set_key_prefix(const char* prefix) {
  if (prefix != nullptr && *prefix == '\0') prefix = nullptr;
  const bool custom = prefix != nullptr && std::strcmp(prefix, k_default_prefix) != 0;
  g_custom_product.store(false, std::memory_order_release);
  if (custom) std::snprintf(g_product, sizeof g_product, "%s_%s", k_product_word, prefix);
  g_prefix.store(prefix, std::memory_order_release);
  g_custom_product.store(custom, std::memory_order_release);
}

}  // namespace base
