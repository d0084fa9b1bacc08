/*
 * Turns a small property list into a session type and an address, or into nothing. Both the file
 * reader and the wrapper without Qt types end in parse_connection_file, so a single set of checks
 * decides what is accepted. Unknown entries are skipped, and a result is returned only once the
 * dictionary was walked without an XML error and both values passed.
 */
#include "ui/shell/connection_file.h"

#include "ui/shell/connection_file_text.h"

#include <QFile>
#include <QXmlStreamReader>

#include "app/frontend/open_request.h"

namespace ui {

namespace {

// The match is exact and case-sensitive; 0 stands for every other name, the empty one included,
// and makes the parser refuse.
int type_of(const QString& name) {
  if (name == QLatin1String("deskrt")) return app::session_type_desktop;
  if (name == QLatin1String("files")) return app::session_type_files;
  if (name == QLatin1String("tunnel")) return app::session_type_tunnel;
  return 0;
}

}  // namespace

std::optional<connection_file_t> parse_connection_file(const QByteArray& bytes) {
  if (bytes.size() > connection_file_limit) return std::nullopt;
  QXmlStreamReader xml(bytes);
  // The document's top dictionary, directly below <plist>.
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return std::nullopt;
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict")) return std::nullopt;
  QString type, id;
  QString key;
  // Each pass must consume its whole element, or the next call would descend into it instead of
  // moving to the next entry.
  while (xml.readNextStartElement()) {
    if (xml.name() == QLatin1String("key")) {
      key = xml.readElementText();
      continue;
    }
    if (xml.name() == QLatin1String("string")) {
      const QString value = xml.readElementText();
      // A repeated key overwrites the earlier value, so the last one counts.
      if (key == QLatin1String("type")) type = value;
      if (key == QLatin1String("id")) id = value;
    } else {
      xml.skipCurrentElement();  // other values: arrays, numbers, nested dictionaries
    }
    // A key names only the value right after it. Without this, an id followed by an integer and
    // then a string would take that string as the address.
    key.clear();
  }
  // The loop ends the same way at the dictionary's end and at broken XML; only this check tells
  // them apart.
  if (xml.hasError()) return std::nullopt;
  connection_file_t file;
  file.session_type = type_of(type);
  file.address = id.trimmed();
  if (file.session_type == 0 || !app::is_session_address(file.address.toStdString()))
    return std::nullopt;
  return file;
}

bool parse_connection_text(std::string_view bytes, std::string& address, int& session_type) {
  // fromRawData does not copy, so the bytes must stay valid during the call. The two outputs are
  // written only on success.
  const auto file = parse_connection_file(
      QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!file) return false;
  address = file->address.toStdString();
  session_type = file->session_type;
  return true;
}

std::optional<connection_file_t> read_connection_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // The one extra byte shows an oversized file: 65537 bytes read exceed the limit of 65536 and are
  // refused, while a file of exactly 65536 still passes.
  return parse_connection_file(file.read(connection_file_limit + 1));
}

}  // namespace ui
