#pragma once
// The window-modal questions of a transfer: a name conflict (an existing
// folder or file at the destination) and a delete confirmation. Each button
// carries a tag (the "tag" property); the check box applies the answer to
// the rest of the operation. Return answers none of them.

#include <QMessageBox>
#include <cstdint>

#include "config/i18n/translation_source.h"
#include "filetransfer/file_op.h"

namespace ui {

enum fm_alert_tag_t : int {
  fm_tag_cancel = 0,
  fm_tag_first = 1,   // replace alert: no / skip
  fm_tag_second = 2,  // replace alert: yes / replace
  fm_tag_keep = 3,
  fm_tag_delete = 4,
};

// Not shown yet; null for a record without the entries it asks about.
QMessageBox* fm_replace_alert(const app::file_op_t& record, app::i_ui_texts_t& texts,
                              QWidget* parent);
QMessageBox* fm_delete_alert(const app::file_op_t& record, app::i_ui_texts_t& texts,
                             QWidget* parent);
// The tag of the pressed button, 0 when none.
int fm_alert_tag(const QMessageBox& alert);

// What a panel does with an answer.
struct fm_alert_answer_t {
  enum kind_t { cancel, decide_receive, decide_delete } kind = cancel;
  std::uint32_t decision = 0;
};
fm_alert_answer_t fm_answer_of_tag(int tag);

}  // namespace ui
