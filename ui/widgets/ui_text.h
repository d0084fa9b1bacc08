#pragma once
// Texts of the windows: translation keys looked up in the program's tables
// (a key nobody knows shows itself), and the one formatter for texts that
// carry values. A translation is never used as a printf format: only "%s"
// and "%@" take values, in order, and "%%" is a percent sign.

#include <QString>
#include <QStringList>
#include <QUrl>

#include "base/error/result.h"
#include "config/i18n/translation_source.h"

namespace ui {

QString ui_text(app::i_ui_texts_t& texts, const char* key);

// The link of `key` (one ending in ".href") from the link table; invalid
// when the table has none.
QUrl ui_link(app::i_ui_texts_t& texts, const char* key);

// `format` with its placeholders filled from `values`; false (and `format`
// as it stands) when the placeholders and the values differ in number.
bool fill_placeholders(const QString& format, const QStringList& values, QString& out);

// The text of `key` with `values` filled in. A translation whose
// placeholders do not match shows the key and the values instead, so that a
// broken table is seen, never a half-filled text.
QString format_ui_text(app::i_ui_texts_t& texts, const char* key, const QStringList& values);

// A result as a person reads it on a status line: its name in words
// ("result_client_offline" is "Client offline"), empty for success.
QString result_words(const result_t& result);

}  // namespace ui
