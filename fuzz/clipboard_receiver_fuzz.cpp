// What a peer's clipboard file list and blocks do to the pasting side:
// whatever they hold, nothing crashes and nothing is made outside the
// paste's own folder below the incoming folder.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "filetransfer/clipboard_file_receiver.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/peer/transfer_packets.h"

namespace {

class null_sink_t final : public app::i_packet_sink_t {
 public:
  void send(const tqnet::packet_t&, std::uint8_t, std::uint32_t) override {}
  app::packet_statistics_t statistics() const override { return {}; }
};

// A folder of this process's own, made once.
const std::string& scratch() {
  static const std::string made = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/korvane-receiver-fuzz-XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input || scratch().empty()) return 0;
  const std::string incoming = scratch() + "/incoming";
  base::prot::packet_registry_t registry;
  fuzz::add_packets<app::clipboard_file_data_packet_t, app::session_packet_17_b_t>(registry);
  null_sink_t out;
  {
    app::clipboard_file_receiver_t receiver(out, 1, incoming, {});
    receiver.activate();
    receiver.paste();
    base::prot::data_reader_be_t reader(data, static_cast<uint32_t>(size));
    while (!reader.failed() && reader.remaining() != 0) {
      const base::auto_acquire_t<tqnet::packet_t> packet = registry.read_packet(reader);
      if (!packet) break;
      if (const auto* list = dynamic_cast<const app::session_packet_17_b_t*>(packet.get())) {
        if (list->kind == 3) receiver.set_list(list->entries);
      } else if (const auto* block =
                     dynamic_cast<const app::clipboard_file_data_packet_t*>(packet.get())) {
        if (block->kind == 0) {
          FUZZ_CHECK(receiver.data(block->value, block->number, block->data) <= 100);
        } else if (block->kind == 1) {
          receiver.end_request(block->value);
        }
      }
    }
  }
  // Only the incoming folder, and below it at most the paste's own folder.
  std::error_code failed;
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch(), failed)) {
    FUZZ_CHECK(entry.path() == incoming);
    ++entries;
  }
  FUZZ_CHECK(entries <= 1);
  int pastes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(incoming, failed)) {
    FUZZ_CHECK(entry.is_directory() && !entry.is_symlink());
    ++pastes;
  }
  FUZZ_CHECK(pastes <= 1);
  std::filesystem::remove_all(incoming, failed);
  return 0;
}
