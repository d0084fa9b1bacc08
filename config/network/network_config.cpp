#include "config/network/network_config.h"

#include <iterator>

#include "base/memory/byte_buffer.h"
#include "base/strings/base64.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "config/store/config_location.h"

namespace config {

int32_t network_config_location(int16_t location_code) {
  static constexpr int32_t by_code[] = {
      config_location_defaults,         config_location_applications_defaults,
      config_location_managed_defaults, config_location_custom_defaults,
      config_location_system,           config_location_user,
      config_location_service,          config_location_managed_overrides,
      config_location_custom_overrides, config_location_overrides,
  };
  if (location_code == -1) return config_location_any;
  if (location_code < 0 || location_code >= static_cast<int16_t>(std::size(by_code))) {
    return config_location_none;
  }
  return by_code[location_code];
}

base::string_t network_config_to_stored_text(const tqnet::config_packet_t& config) {
  if (config.sections.empty()) return base::string_t();
  base::byte_buffer_t record;
  base::prot::data_writer_le_t writer(record);
  config.write_fields(writer);
  return base::base64_encode(record.peek(0), record.size(), false);
}

tqnet::config_packet_ref_t network_config_from_stored_text(const base::string_t& text) {
  if (text.empty()) return tqnet::config_packet_ref_t(new tqnet::config_packet_t());
  const base::auto_blob_t bytes = base::base64_decode(text);
  base::prot::data_reader_le_t reader(bytes.data(), bytes.size());
  // A stored copy cut short keeps the sections read in full before the
  // cut; the section the cut falls into is dropped whole (see
  // config_packet_t::read_sections), so no partly read signed section is
  // ever installed.
  return tqnet::config_packet_t::from_stream(reader);
}

}  // namespace config
