#pragma once
// What the device identity keeps: the identity report the relay is given
// and its digest, and the record of the device id in the global cache.

#include <cstdint>

#include <map>
#include <string>
#include "base/memory/blob.h"
#include "base/strings/string.h"

namespace tqnet {

enum device_id_kind_t : std::uint8_t { device_id_new = 0, device_id_validate = 1 };
inline constexpr std::uint8_t device_id_flag_credential = 1;
inline constexpr std::uint8_t device_id_flag_custom_client = 2;

// Sorted by key, byte-wise.
using device_report_t = std::map<std::string, std::string>;

// What the report is made of.
struct device_identity_t {
  base::string_t installation_id;
  base::string_t system_id;
  base::string_t commit;
  base::string_t version;
};

// "installation-id" and "system-id" when not empty, "os", then "commit" and
// "version", which the digest leaves out.
device_report_t device_report(const device_identity_t& identity);
// XXH32 (seed 19) over key and value of "installation-id", "os" and
// "system-id" where present, in key order; never 0.
std::uint32_t device_report_digest(const device_report_t& report);

// The "device-id" entry of the global cache, written big-endian.
struct device_id_record_t {
  std::uint8_t tag = 0;
  base::string_t device_id;
  base::auto_blob_t credential;

  base::auto_blob_t encode() const;
  // False for an empty, short or oversized payload: no record.
  static bool decode(const base::auto_blob_t& payload, device_id_record_t& record);
};

}  // namespace tqnet
