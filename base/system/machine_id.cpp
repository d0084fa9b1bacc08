#include "base/system/machine_id.h"

#include "base/crypto/digest.h"
#include "base/memory/blob.h"
#include "platform/machine_id_file.h"

namespace base {

namespace {

// Keeps our identifier apart from other programs' digests of the same id.
constexpr char salt[] = "qv508316";

}  // namespace

string_t machine_id_of(const string_t& system_id) {
  if (system_id.empty()) return string_t();
  digest_t digest(digest_t::algorithm_sha1);
  digest.update(salt, sizeof salt - 1);
  digest.update(system_id.c_str(), system_id.length());
  const auto_blob_t result = digest.final();
  if (!result.is_valid() || result.size() != 20) return string_t();
  return result.to_hex();
}

string_t machine_id() { return machine_id_of(string_t(platform::machine_id().c_str())); }

}  // namespace base
