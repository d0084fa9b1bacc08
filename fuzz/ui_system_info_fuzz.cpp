// The peer's system information as the session window shows it: whatever
// record the packet reader takes, the window's copy and its rows are made
// without a crash; a text that is valid UTF-8 keeps its bytes, one that is
// not gives no value, and the rows grow only with the record's entries.
//
// Input: a system information packet (0x1e) as the session channel holds it.

#include <cstddef>

#include "base/wire/data_reader.h"
#include "base/wire/packet_registry.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/peer/feature_packets.h"
#include "ui/session/info/info_rows.h"
#include "ui/session/info/system_info_request.h"

namespace {

class key_texts_t final : public app::i_ui_texts_t {
 public:
  base::string_t translate(const char* key) override { return base::string_t(key); }
  base::url_t link(const char*) override { return {}; }
  const base::string_t& language() const override { return language_; }

 private:
  base::string_t language_{"en"};
};

void check_text(const base::string_t& text, const std::optional<QString>& shown) {
  FUZZ_CHECK(shown.has_value() == ui::valid_utf8({text.c_str(), text.length()}));
  if (shown) FUZZ_CHECK(shown->toUtf8() == QByteArray(text.c_str(), qsizetype(text.length())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  static base::prot::packet_registry_t* registry = [] {
    auto* made = new base::prot::packet_registry_t();
    fuzz::add_packets<app::system_info_packet_t>(*made);
    return made;
  }();
  base::prot::data_reader_be_t reader(data, static_cast<uint32_t>(size));
  const base::auto_acquire_t<tqnet::packet_t> packet = registry->read_packet(reader);
  if (!packet) return 0;
  const auto& report = static_cast<const app::system_info_packet_t&>(*packet);

  const base::system_info_t& record = report.info;
  const ui::system_info_t shown = ui::system_info_t::from_record(record);
  check_text(record.os, shown.os_description);
  check_text(record.host_name, shown.comp_name);
  check_text(record.user_name, shown.user_name);
  check_text(record.program_version, shown.version);
  FUZZ_CHECK(std::size_t(shown.network_cards.size()) == record.interfaces.size());
  FUZZ_CHECK(std::size_t(shown.processors.size()) == record.processors.size());
  FUZZ_CHECK(std::size_t(shown.monitors.size()) == record.displays.size());

  key_texts_t texts;
  ui::info_inputs_t inputs;
  inputs.system = shown;
  const std::vector<ui::info_row_t> rows = ui::build_info_rows(texts, inputs);
  const std::size_t entries = record.interfaces.size() + record.processors.size() +
                              record.disks.size() + record.graphics_adapters.size() +
                              record.displays.size();
  FUZZ_CHECK(rows.size() <= 64 + 8 * entries);
  return 0;
}
