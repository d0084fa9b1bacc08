#include "netservices/identity/device_record.h"

#include <xxhash.h>

#include <string>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace tqnet {

namespace {
constexpr std::uint32_t digest_seed = 19;
// What the relay gives is small; more is damage.
constexpr std::uint32_t max_field = 64 * 1024;

std::string std_of(const base::string_t& s) { return std::string(s.c_str(), s.length()); }
}  // namespace

device_report_t device_report(const device_identity_t& identity) {
  device_report_t report;
  if (!identity.installation_id.empty())
    report["installation-id"] = std_of(identity.installation_id);
  if (!identity.system_id.empty()) report["system-id"] = std_of(identity.system_id);
  // A wire value: the relay network knows the program by it.
  report["os"] = "macos";
  report["commit"] = std_of(identity.commit);
  report["version"] = std_of(identity.version);
  return report;
}

std::uint32_t device_report_digest(const device_report_t& report) {
  XXH32_state_t* state = XXH32_createState();
  if (state == nullptr) return 1;
  XXH32_reset(state, digest_seed);
  // The map is in key order: "installation-id" < "os" < "system-id".
  for (const char* key : {"installation-id", "os", "system-id"}) {
    const auto found = report.find(key);
    if (found == report.end()) continue;
    XXH32_update(state, found->first.data(), found->first.size());
    XXH32_update(state, found->second.data(), found->second.size());
  }
  const std::uint32_t digest = XXH32_digest(state);
  XXH32_freeState(state);
  // 0 in the setting means nothing is registered.
  return digest <= 1 ? 1 : digest;
}

base::auto_blob_t device_id_record_t::encode() const {
  base::byte_buffer_t out;
  base::prot::data_writer_be_t writer(out);
  writer.write_u8(tag);
  writer.write_string(device_id);
  writer.write_blob(credential);
  return base::auto_blob_t(out.peek(out.size()), out.size());
}

bool device_id_record_t::decode(const base::auto_blob_t& payload, device_id_record_t& record) {
  if (payload.size() == 0) return false;
  // The reader takes no length beyond the bytes it holds.
  base::prot::data_reader_be_t reader(payload);
  device_id_record_t read;
  reader.read_u8(read.tag);
  // The id's bytes as they are: one with a NUL byte is no id the relay gave.
  std::uint32_t length = 0;
  reader.read_u32(length);
  if (reader.failed() || length > max_field || length > reader.remaining()) return false;
  std::string text(length, '\0');
  reader.read_raw(text.data(), length);
  if (text.find('\0') != std::string::npos) return false;
  read.device_id = base::string_t(base::string_t::native, text.data(), length);
  reader.read_blob(read.credential);
  if (reader.failed() || read.device_id.length() != length) return false;
  record = read;
  return true;
}

}  // namespace tqnet
