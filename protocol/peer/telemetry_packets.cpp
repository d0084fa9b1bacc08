#include "protocol/peer/telemetry_packets.h"

#include "base/strings/version.h"
#include "base/system/system_info.h"

namespace app {
namespace {

// The description selector the login record asks for.
constexpr std::uint32_t os_description_selector = 15;

}  // namespace

telemetry_packet_t::telemetry_packet_t(std::uint32_t value, const base::string_t& text,
                                       const base::auto_blob_t& data)
    : kind(kind_login), login_value(value), text(text), data(data) {
  const base::version_t& own = base::program_version();
  version_major = static_cast<std::uint16_t>(own.major);
  version_minor = static_cast<std::uint16_t>(own.minor);
  version_patch = static_cast<std::uint16_t>(own.patch);
  os_code = static_cast<std::uint8_t>(base::os_type());
  os_description = base::os_description(os_description_selector);
}

telemetry_packet_t::telemetry_packet_t(const base::auto_blob_t& payload)
    : kind(kind_raw), payload(payload.is_valid() ? payload.clone() : base::auto_blob_t()) {}

telemetry_packet_t::telemetry_packet_t(const std::vector<consent_record_t>& consents)
    : kind(kind_consents), consents(consents) {}

}  // namespace app
