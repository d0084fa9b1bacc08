// Wake device lists (packet 0x17) and wake answers from a device: the list
// text has one UUID per device, the request form is fixed, and an answer
// is taken only with the answer byte and at least seven bytes.
//
// Input: the packet's bytes after its id; the same bytes are also tried
// as a wake answer.

#include <cstring>

#include "base/error/exception.h"
#include "base/wire/data_reader.h"
#include "fuzz/fuzz_check.h"
#include "net/packets/relay_session_packets.h"
#include "relay/link/udp_wake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  base::prot::data_reader_be_t reader(data, static_cast<uint32_t>(size));
  tqnet::wake_device_list_t devices;
  uint8_t kind = 0;
  try {
    const tqnet::packet_17_t packet(reader);
    devices = tqnet::wake_devices_of(packet);
    kind = packet.kind;
  } catch (const base::prot::invalid_revision_t&) {
    // A revision other than 0: the packet is refused as a whole.
  }
  FUZZ_CHECK(devices.size() <= tqnet::packet_17_t::max_entries);
  const base::string_t text = tqnet::wox_devices_text(devices);
  const size_t expected = devices.empty() ? 0 : devices.size() * 37 - 1;
  FUZZ_CHECK(std::strlen(text.c_str()) == expected);
  for (const tqnet::wake_device_t& device : devices) {
    if (kind == 2) FUZZ_CHECK(device.address == 0);
    uint8_t request[tqnet::wake_request_size];
    tqnet::make_wake_request(device, request);
    FUZZ_CHECK(request[0] == 6 && std::memcmp(request + 1, device.id, 16) == 0);
  }

  base::mac_address_t mac;
  const bool answer = tqnet::parse_wake_answer(data, static_cast<uint32_t>(size), mac);
  FUZZ_CHECK(answer == (size >= 7 && data[0] == 7));
  if (answer) FUZZ_CHECK(std::memcmp(mac.bytes, data + 1, 6) == 0);
  return 0;
}
