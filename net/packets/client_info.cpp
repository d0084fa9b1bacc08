#include "net/packets/client_info.h"

#include <iterator>

#include "base/system/system_info.h"
#include "base/wire/wire.h"

namespace tqnet {

client_info_t::client_info_t() : os_type(static_cast<uint16_t>(base::os_type())) {}

client_info_t::client_info_t(const client_info_t& other) { copy_shared(other); }

client_info_t& client_info_t::operator=(const client_info_t& other) {
  if (this != &other) copy_shared(other);
  return *this;
}

client_info_t::~client_info_t() = default;

void client_info_t::assign_whole(const client_info_t& other) {
  if (this == &other) return;
  copy_shared(other);
  host_name = other.host_name;
  user_name = other.user_name;
  for (std::size_t i = 0; i < std::size(further_texts); ++i)
    further_texts[i] = other.further_texts[i];
}

void client_info_t::copy_shared(const client_info_t& other) {
  filled = other.filled;
  os_description = other.os_description;
  os_bits = other.os_bits;
  installed = other.installed;
  cpu_description = other.cpu_description;
  cpu_cores = other.cpu_cores;
  memory_mb = other.memory_mb;
  extra_text = other.extra_text;
  flag = other.flag;
  extra_value = other.extra_value;
  displays = other.displays;
  os_type = other.os_type;
}

void client_info_t::fill_system_info() {
  const base::machine_facts_t facts = base::collect_machine_facts();
  const uint32_t dot = facts.host_name.find(".");
  host_name = dot == base::string_t::npos ? facts.host_name : facts.host_name.substr(0, dot);
  user_name = facts.console_user.empty() ? base::string_t("<unknown>") : facts.console_user;
  os_description = facts.os_text;
  os_bits = facts.bitness;
  installed = false;
  cpu_description = facts.cpu_brand;
  cpu_cores = static_cast<uint8_t>(facts.physical_cpus > 255 ? 255 : facts.physical_cpus);
  memory_mb = facts.memory_mb;
  extra_text = "Unknown";
  flag = false;
  extra_value = 32;
  displays.clear();
  for (const base::machine_facts_t::display_t& d : facts.displays) {
    displays.push_back({(d.flags & 1) != 0, d.width, d.height});
  }
  filled = true;
}

template <class io_t>
void client_info_t::fields(io_t& io) {
  uint32_t flags = (flag ? 1u : 0u) | (installed ? 2u : 0u);
  io.u32(flags).str(host_name).str(user_name).str(os_description).u8(os_bits);
  io.str(cpu_description).u8(cpu_cores).u32(memory_mb).str(extra_text).u8(extra_value);
  auto display = [](auto& io, display_t& d) { io.boolean(d.primary).u16(d.width).u16(d.height); };
  if constexpr (io_t::reading) {
    io.list8(displays, display);  // up to 255 read
    flag = (flags & 1) != 0;
    installed = (flags & 2) != 0;
  } else {
    const uint32_t count =
        displays.size() < max_written_displays ? uint32_t(displays.size()) : max_written_displays;
    io.count8(count);
    for (uint32_t i = 0; i < count; ++i) display(io, displays[i]);
  }
  for (base::string_t& text : further_texts) io.str(text);
  io.u16(os_type);
  // Read whole also as a packet's record (which reads through here, not
  // through read()): the relay connection ignores a record not filled.
  if constexpr (io_t::reading) {
    if (io.ok()) filled = true;
  }
}

void client_info_t::write(base::prot::data_writer_t& writer) const {
  base::prot::write_fields_of(*this, writer);
}

void client_info_t::read(base::prot::data_reader_t& reader) {
  base::prot::read_fields_of(*this, reader);
  if (!reader.failed()) filled = true;
}

base::string_t client_info_t::stats_report() const {
  base::string_t report = "stats report : ";
  for (const display_t& d : displays) {
    report += base::string_t::format(R"({"primary":"%u", "width":"%u", "height":"%u"})",
                                     d.primary ? 1u : 0u, unsigned{d.width}, unsigned{d.height});
  }
  report += base::string_t::format(
      R"({"cpu_cores":%u, "os_desc":"%s", "os_bits":%u, "tq_installed":%u, "cpu_desc":"%s", "%u, %u, %s, %u, %u, %u, "monitors"- %s})",
      unsigned{cpu_cores}, os_description.c_str(), unsigned{os_bits}, installed ? 1u : 0u,
      cpu_description.c_str(), unsigned{cpu_cores}, memory_mb, extra_text.c_str(), flag ? 1u : 0u,
      unsigned{extra_value}, unsigned{os_type},
      base::string_t::format("%u", static_cast<unsigned>(displays.size())).c_str());
  return report;
}

}  // namespace tqnet
