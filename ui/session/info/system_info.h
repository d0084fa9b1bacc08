#pragma once
// The session window's own copy of the peer's system information record in
// Qt types, built in one step from the core's record on the thread that
// delivers it, so that only the finished copy crosses to the main thread.

#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/system/system_info.h"

namespace ui {

class system_info_t {
 public:
  struct processor_t {
    QString name;
    std::uint32_t cores = 0;
  };
  struct sized_t {
    QString name;
    std::uint64_t size = 0;
  };
  struct monitor_t {
    QString name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  struct network_card_t {
    QString name, ip, mac, mask, gate, dhcp, dns;
  };

  // The record's texts are the bytes the peer sent, meant to be UTF-8. A
  // top-level text that is no valid UTF-8 gives none; a list entry's text
  // gives the valid part with replacement characters, keeping its numbers.
  static system_info_t from_record(const base::system_info_t& record);

  std::optional<QString> os_description, motherboard, comp_name, user_name, domain, version;
  std::uint64_t os_bits = 0;
  std::uint64_t ram_size = 0;
  QVector<processor_t> processors;
  QVector<sized_t> hard_disks;
  QVector<sized_t> graphic_cards;
  QVector<monitor_t> monitors;
  QVector<network_card_t> network_cards;
};

// Whether `bytes` are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool valid_utf8(std::string_view bytes);

}  // namespace ui
