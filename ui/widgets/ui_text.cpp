#include "ui/widgets/ui_text.h"

#include <cstring>

#include "base/error/exception.h"

namespace ui {

QString ui_text(app::i_ui_texts_t& texts, const char* key) {
  return QString::fromUtf8(texts.translate(key).c_str());
}

QUrl ui_link(app::i_ui_texts_t& texts, const char* key) {
  const base::url_t link = texts.link(key);
  if (link.is_invalid()) return {};
  try {
    return QUrl(QString::fromUtf8(link.to_string("/").c_str()));
  } catch (const base::exception_t&) {
    return {};  // no scheme
  }
}

bool fill_placeholders(const QString& format, const QStringList& values, QString& out) {
  QString result;
  result.reserve(format.size());
  qsizetype used = 0;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c != u'%' || i + 1 == format.size()) {
      result += c;
      continue;
    }
    const QChar next = format[i + 1];
    if (next == u'%') {
      result += u'%';
      ++i;
    } else if (next == u's' || next == u'@') {
      if (used == values.size()) {
        out = format;
        return false;
      }
      result += values[used++];
      ++i;
    } else {
      result += c;
    }
  }
  if (used != values.size()) {
    out = format;
    return false;
  }
  out = result;
  return true;
}

QString format_ui_text(app::i_ui_texts_t& texts, const char* key, const QStringList& values) {
  QString out;
  if (fill_placeholders(ui_text(texts, key), values, out)) return out;
  QString shown = QString::fromUtf8(key);
  if (!values.isEmpty()) shown += QStringLiteral(": ") + values.join(QStringLiteral(", "));
  return shown;
}

QString result_words(const result_t& result) {
  if (result_is_success(result)) return {};
  QString name = QString::fromUtf8(result_to_string(result).c_str());
  for (const char* prefix : {"result_", "tqnet_", "desk_rt_"}) {
    if (name.startsWith(QLatin1String(prefix))) {
      name.remove(0, static_cast<int>(std::strlen(prefix)));
      break;
    }
  }
  name.replace(QLatin1Char('_'), QLatin1Char(' '));
  if (!name.isEmpty()) name[0] = name[0].toUpper();
  return name;
}

}  // namespace ui
