#include "net/packets/field_records.h"

#include "base/system/system_info.h"

namespace tqnet {

version_entry_t find_version_entry(const std::vector<version_entry_t>& entries) {
  const uint32_t own = static_cast<uint32_t>(base::os_type());
  for (const version_entry_t& entry : entries) {
    if (entry.os_type != 0 && entry.os_type == own) return entry;
  }
  return version_entry_t();
}

void read_mac_list(base::prot::data_reader_t& reader, mac_list_t& list) {
  base::prot::wire_in_t in(reader);
  whole_list32(in, list);
}

}  // namespace tqnet

namespace base::prot {

void read_u32_array(data_reader_t& reader, std::vector<uint32_t>& list) {
  wire_in_t in(reader);
  tqnet::whole_list32(in, list);
}

void read_u64_array(data_reader_t& reader, std::vector<uint64_t>& list) {
  wire_in_t in(reader);
  tqnet::whole_list32(in, list);
}

}  // namespace base::prot
