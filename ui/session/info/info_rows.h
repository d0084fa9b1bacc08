#pragma once
// The rows of the session information popover, in three sections: the
// session (whom it goes to, version, identity, connection, cipher, time,
// privacy), every permission with its state, and the remote machine once
// its description has arrived.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "config/i18n/translation_source.h"
#include "protocol/records/permission.h"
#include "protocol/records/user_identity.h"
#include "ui/session/info/system_info.h"

namespace ui {

struct info_row_t {
  enum kind_t { two_column, one_column, text_column, separator };
  kind_t kind = two_column;
  QString image;  // name of the artwork, empty: none
  QString label;
  // None leaves the value column empty; an empty text reads "n/a".
  std::optional<QString> value;
  bool disabled = false;
  bool time = false;  // the session-time row
};

struct info_inputs_t {
  app::user_identity_t user;
  std::optional<system_info_t> system;
  QString session_time;
  QString cipher;
  QString fingerprint;
  bool direct = false;
  // The permission's state as the session reports it.
  std::function<app::permission_state_t(std::uint32_t)> permission;
};

std::vector<info_row_t> build_info_rows(app::i_ui_texts_t& texts, const info_inputs_t& in);

// The text, or "n/a" for an empty one: what a value not known reads.
QString or_none(const QString& text);
// "hh:mm:ss" of elapsed microseconds.
QString session_time_text(std::uint64_t microseconds);
// "%.1f GiB" of a count of bytes.
QString gib_text(std::uint64_t bytes);
// Lower-case hexadecimal of the fingerprint bytes.
QString fingerprint_text(const std::vector<std::uint8_t>& bytes);

}  // namespace ui
