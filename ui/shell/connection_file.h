#pragma once
// Connection files (".korvaneid"): a property list whose dictionary names
// the session's "type" ("deskrt", "files" or "tunnel") and the peer's "id".
// A file that is no such dictionary, names no known type or no plain
// address, or is larger than 64 KiB, asks for nothing.

#include <QByteArray>
#include <QString>
#include <optional>

namespace ui {

struct connection_file_t {
  QString address;
  int session_type = 0;  // 125 desktop, 10 files, 200 tunnel
};

inline constexpr qsizetype connection_file_limit = 64 * 1024;

std::optional<connection_file_t> parse_connection_file(const QByteArray& bytes);
std::optional<connection_file_t> read_connection_file(const QString& path);

}  // namespace ui
