// Remote keyboard and pointer packets as the input features hand them to
// the injector: any key event, text (any bytes as UTF-8), legacy key or
// pointer event gives platform events with a key code or keysym, a button
// of 1 to 3, or a bounded wheel, never a crash.

#include "channels/input/input_injector.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/session_packet_fuzz_util.h"
#include "platform/input/input_test_util.h"
#include "protocol/peer/input_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  base::prot::packet_registry_t registry;
  registry.add_factory(0x0e, base::prot::make_packet_factory<app::key_packet_t>());
  registry.add_factory(0x1e, base::prot::make_packet_factory<app::key_event_packet_t>());
  registry.add_factory(0x4e, base::prot::make_packet_factory<app::text_input_packet_t>());
  registry.add_factory(0x10, base::prot::make_packet_factory<app::pointer_packet_t>());
  platform::test::recording_input_injector_t platform;
  platform.layout = {{'a', 38}};
  app::input_injector_t injector(&platform);
  base::prot::data_reader_be_t reader(data, static_cast<uint32_t>(size));
  while (!reader.failed() && reader.remaining() != 0) {
    const base::auto_acquire_t<tqnet::packet_t> packet = registry.read_packet(reader);
    if (!packet) break;
    if (const auto* key = dynamic_cast<const app::key_packet_t*>(packet.get())) {
      injector.inject_legacy_key(key->key_code, key->direction == 0);
    } else if (const auto* event = dynamic_cast<const app::key_event_packet_t*>(packet.get())) {
      injector.inject_key_event(event->event);
    } else if (const auto* text = dynamic_cast<const app::text_input_packet_t*>(packet.get())) {
      injector.type_text(std::string_view(text->text.c_str(), text->text.length()));
    } else if (const auto* pointer = dynamic_cast<const app::pointer_packet_t*>(packet.get())) {
      injector.inject_pointer(pointer->x, pointer->y, pointer->buttons, pointer->wheel, true);
    }
  }
  using kind_t = platform::input_event_t::kind_t;
  for (const platform::input_event_t& event : platform.events) {
    switch (event.kind) {
      case kind_t::key:
      case kind_t::keycode:
        FUZZ_CHECK(event.code != 0);
        break;
      case kind_t::button:
        FUZZ_CHECK(event.code >= 1 && event.code <= 3);
        break;
      case kind_t::wheel:
        FUZZ_CHECK(event.x >= -32768 && event.x <= 32768 && event.y >= -32768 && event.y <= 32768);
        break;
      default:
        break;
    }
  }
  return 0;
}
