#pragma once
// The machine and operating system of a client, as the frontend reports it
// to the service and the relay connection reports it to the relay. Copies
// leave out the host name, the user name and the six further texts: the copy
// that goes to the relay carries nothing personal.

#include <cstdint>
#include <vector>

#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace tqnet {

class client_info_t {
 public:
  static constexpr uint32_t max_written_displays = 8;

  struct display_t {
    bool primary = false;
    uint16_t width = 0;
    uint16_t height = 0;
    bool operator==(const display_t&) const = default;
  };

  // Everything empty or 0, not filled, this build's OS type.
  client_info_t();
  client_info_t(const client_info_t& other);
  client_info_t& operator=(const client_info_t& other);
  ~client_info_t();

  // Every field, the personal texts too: the frontend's record for its own
  // service, and the relay connection's kept record.
  void assign_whole(const client_info_t& other);

  // Fills every field from the system, then sets filled.
  void fill_system_info();

  // u32 flags (bit 0 flag, bit 1 installed), host, user, OS texts, OS bits,
  // CPU text, cores, memory MiB, extra text, extra value, u8 display count
  // (at most 8 written) and {u8 primary, u16 width, u16 height} each, six
  // texts, u16 OS type.
  void write(base::prot::data_writer_t& writer) const;
  // The same; sets filled when the record was read whole.
  void read(base::prot::data_reader_t& reader);

  // "stats report : " with the displays and the record values, for the log.
  base::string_t stats_report() const;

  // The wire form in the notation of base/wire/wire.h.
  template <class io_t>
  void fields(io_t& io);

  bool filled = false;
  base::string_t host_name;
  base::string_t user_name;
  base::string_t os_description;
  uint8_t os_bits = 0;
  bool installed = false;
  base::string_t cpu_description;
  uint8_t cpu_cores = 0;
  uint32_t memory_mb = 0;
  base::string_t extra_text;
  bool flag = false;
  uint8_t extra_value = 0;
  std::vector<display_t> displays;
  base::string_t further_texts[6];
  uint16_t os_type = 0;

 private:
  void copy_shared(const client_info_t& other);
};

}  // namespace tqnet
