#include "ui/session/info/system_info.h"

#include <QStringDecoder>

namespace ui {

bool valid_utf8(std::string_view bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  return !decoder.hasError();
}

namespace {

std::string_view bytes_of(const base::string_t& text) {
  return std::string_view(text.c_str(), text.length());
}

std::optional<QString> strict(const base::string_t& text) {
  if (!valid_utf8(bytes_of(text))) return std::nullopt;
  return QString::fromUtf8(text.c_str(), qsizetype(text.length()));
}

// Invalid sequences become U+FFFD.
QString lenient(const base::string_t& text) {
  return QString::fromUtf8(text.c_str(), qsizetype(text.length()));
}

}  // namespace

system_info_t system_info_t::from_record(const base::system_info_t& record) {
  system_info_t info;
  info.os_description = strict(record.os);
  info.motherboard = strict(record.hardware_model);
  info.comp_name = strict(record.host_name);
  info.user_name = strict(record.user_name);
  info.domain = strict(record.extra_text);
  info.version = strict(record.program_version);
  info.os_bits = record.bitness;
  info.ram_size = record.physical_memory;
  for (const auto& p : record.processors) info.processors.push_back({lenient(p.model), p.cores});
  for (const auto& d : record.disks) info.hard_disks.push_back({lenient(d.identifier), d.size});
  for (const auto& g : record.graphics_adapters) {
    info.graphic_cards.push_back({lenient(g.model), g.video_memory});
  }
  for (const auto& m : record.displays) {
    info.monitors.push_back({lenient(m.name), m.width, m.height});
  }
  for (const auto& n : record.interfaces) {
    info.network_cards.push_back({lenient(n.name), lenient(n.addresses), lenient(n.mac),
                                  lenient(n.netmasks), lenient(n.gateways), lenient(n.dhcp),
                                  lenient(n.dns_servers)});
  }
  return info;
}

}  // namespace ui
