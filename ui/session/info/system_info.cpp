#include "ui/session/info/system_info.h"

#include <QStringDecoder>

namespace ui {

bool valid_utf8(const std::string& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  return !decoder.hasError();
}

namespace {

std::optional<QString> strict(const std::string& bytes) {
  if (!valid_utf8(bytes)) return std::nullopt;
  return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Invalid sequences become U+FFFD.
QString lenient(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

system_info_t system_info_t::from_record(const remote_system_record_t& record) {
  system_info_t info;
  info.os_description = strict(record.os_description);
  info.motherboard = strict(record.motherboard);
  info.comp_name = strict(record.comp_name);
  info.user_name = strict(record.user_name);
  info.domain = strict(record.domain);
  info.version = strict(record.version);
  info.os_bits = record.os_bits;
  info.ram_size = record.ram_size;
  for (const auto& p : record.processors) info.processors.push_back({lenient(p.name), p.cores});
  for (const auto& d : record.hard_disks) info.hard_disks.push_back({lenient(d.name), d.size});
  for (const auto& g : record.graphic_cards) {
    info.graphic_cards.push_back({lenient(g.name), g.size});
  }
  for (const auto& m : record.monitors) {
    info.monitors.push_back({lenient(m.name), m.width, m.height});
  }
  for (const auto& n : record.network_cards) {
    info.network_cards.push_back({lenient(n.name), lenient(n.ip), lenient(n.mac), lenient(n.mask),
                                  lenient(n.gate), lenient(n.dhcp), lenient(n.dns)});
  }
  return info;
}

}  // namespace ui
