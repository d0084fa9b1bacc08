#pragma once
// Named byte blobs kept between runs: the cache service opens an entry of
// a cache type by name, and an entry reads, writes and clears its contents.
// Every method is two-way.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "rpc/kit/kit.h"

namespace spine {

// The cache types the disk cache keeps.
inline constexpr std::int32_t cache_type_user = 0;
inline constexpr std::int32_t cache_type_global = 1;

class i_cache_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x7615aa3965cbca87ull, 0x501ea98e496f437dull};
  static constexpr const char interface_name[] = "spine::i_cache_t";
  virtual std::int32_t cache_get_type() = 0;
  virtual base::string_t cache_get_name() = 0;
  // Empty when nothing intact is stored; never throws for that.
  virtual base::auto_blob_t cache_read() = 0;
  // An empty blob removes the contents. False leaves nothing stored.
  virtual bool cache_write(const base::auto_blob_t& data) = 0;
  virtual bool cache_clear() = 0;
};
using cache_ref_t = base::auto_acquire_t<i_cache_t>;

class i_cache_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xfa3d8345946510a3ull, 0xafac0f0bde24657cull};
  static constexpr const char interface_name[] = "spine::i_cache_service_t";
  // Empty when there is no such entry.
  virtual cache_ref_t cache_open(const std::int32_t& type, const base::string_t& name) = 0;
};
using cache_service_ref_t = base::auto_acquire_t<i_cache_service_t>;

namespace cache_m {
using quiver::guid_t;
using quiver::kind_send;
using quiver::method_t;
using get_type = method_t<&i_cache_t::cache_get_type, kind_send,
                          guid_t{0x535a5ceab582556bull, 0x0aca7fc00d99ade5ull}, "cache_get_type">;
using get_name = method_t<&i_cache_t::cache_get_name, kind_send,
                          guid_t{0x1ea9d0cd37adc3d9ull, 0x8f5793b9606a32c9ull}, "cache_get_name">;
using read = method_t<&i_cache_t::cache_read, kind_send,
                      guid_t{0x30a96fe8f69d7619ull, 0x80c1d10ea6d10182ull}, "cache_read">;
using write = method_t<&i_cache_t::cache_write, kind_send,
                       guid_t{0x9681bf506fb0f80cull, 0xdf4b9061d74508d3ull}, "cache_write">;
using clear = method_t<&i_cache_t::cache_clear, kind_send,
                       guid_t{0x988ada4763dff432ull, 0x36946f22ebcef2f9ull}, "cache_clear">;
using open = method_t<&i_cache_service_t::cache_open, kind_send,
                      guid_t{0xe6ed7644832e2744ull, 0x06260f558888400full}, "cache_open">;
}  // namespace cache_m

class cache_proxy_t final : public quiver::proxy_of_t<i_cache_t> {
 public:
  using proxy_of_t::proxy_of_t;
  std::int32_t cache_get_type() override { return call<cache_m::get_type>(); }
  base::string_t cache_get_name() override { return call<cache_m::get_name>(); }
  base::auto_blob_t cache_read() override { return call<cache_m::read>(); }
  bool cache_write(const base::auto_blob_t& data) override { return call<cache_m::write>(data); }
  bool cache_clear() override { return call<cache_m::clear>(); }
};

class cache_service_proxy_t final : public quiver::proxy_of_t<i_cache_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  cache_ref_t cache_open(const std::int32_t& type, const base::string_t& name) override {
    return call<cache_m::open>(type, name);
  }
};

using cache_kit = quiver::interface_kit_t<cache_proxy_t, cache_m::get_type, cache_m::get_name,
                                          cache_m::read, cache_m::write, cache_m::clear>;
using cache_service_kit = quiver::interface_kit_t<cache_service_proxy_t, cache_m::open>;

}  // namespace spine
