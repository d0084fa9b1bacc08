/*
 * Builds the question boxes and translates the pressed button back into a decision. The two halves
 * are joined by an integer property on each button: a caller builds an alert, shows it, reads the
 * tag of the pressed button and maps that tag to an answer for the receive or the delete job.
 * Cancel is tag 0, which is also what an unset property reads as, so a button without a tag counts
 * as a cancel.
 */
#include "ui/files/fm_alerts.h"

#include <QCheckBox>
#include <QPushButton>

#include "filetransfer/delete_job.h"
#include "filetransfer/receive_job.h"
#include "ui/files/byte_texts.h"
#include "ui/files/file_item.h"
#include "ui/widgets/ui_text.h"

namespace ui {
namespace {

// The check box belongs to the alert. The alert belongs to `parent`, or to the caller when that is
// null.
QMessageBox* generic_alert(app::i_ui_texts_t& texts, QWidget* parent) {
  auto* alert = new QMessageBox(parent);
  alert->setIcon(QMessageBox::Warning);
  alert->setWindowModality(Qt::WindowModal);
  alert->setCheckBox(new QCheckBox(ui_text(texts, "tq.dlg.file.conflict.repeat"), alert));
  return alert;
}

void add_button(QMessageBox* alert, const QString& title, int tag) {
  QPushButton* button = alert->addButton(title, QMessageBox::ActionRole);
  button->setProperty("tag", tag);
  // Push buttons in a dialog are auto-default unless told otherwise, and Return would then press
  // one. Both flags are cleared so that Return does not answer the question.
  button->setAutoDefault(false);
  button->setDefault(false);
}

void add_buttons(QMessageBox* alert, app::i_ui_texts_t& texts, const char* first, int first_tag,
                 const char* second, int second_tag) {
  add_button(alert, ui_text(texts, first), first_tag);
  add_button(alert, ui_text(texts, second), second_tag);
  add_button(alert, ui_text(texts, "tq.dlg.cancel"), fm_tag_cancel);
  QPushButton* cancel = nullptr;
  for (QAbstractButton* button : alert->buttons()) {
    if (button->property("tag").toInt() == fm_tag_cancel) {
      cancel = qobject_cast<QPushButton*>(button);
    }
  }
  // All the buttons have the action role, so Qt cannot tell by role which one Escape stands for.
  // It is found by its tag and named here.
  alert->setEscapeButton(cancel);
}

QString date_of(const fm_file_item_t& item) { return fm_date_text(item.modified_s); }

}  // namespace

QMessageBox* fm_replace_alert(const app::file_op_t& record, app::i_ui_texts_t& texts,
                              QWidget* parent) {
  if (record.current() == nullptr) return nullptr;
  const fm_file_item_t pending = fm_item_from_info(*record.current());
  // Without a target the pending entry stands in for the existing one, so the folder or file
  // wording still follows a real entry.
  const fm_file_item_t existing =
      record.target() != nullptr ? fm_item_from_info(*record.target()) : pending;
  QMessageBox* alert = generic_alert(texts, parent);
  alert->setText(QString::fromUtf8(
      app::entry_base_name(record.target() != nullptr ? *record.target() : *record.current())
          .c_str()));
  if (existing.is_directory) {
    alert->setInformativeText(format_ui_text(
        texts, "tq.dlg.file.conflict.dir.msg",
        {pending.name, pending.name, date_of(pending), existing.name, date_of(existing)}));
    add_buttons(alert, texts, "tq.dlg.no", fm_tag_first, "tq.dlg.yes", fm_tag_second);
  } else {
    alert->setInformativeText(ui_text(texts, "tq.dlg.file.conflict.file.title"));
    add_buttons(alert, texts, "tq.dlg.file.conflict.file.copy_cancel.title", fm_tag_first,
                "tq.dlg.file.conflict.file.copy_replace.title", fm_tag_second);
  }
  return alert;
}

QMessageBox* fm_delete_alert(const app::file_op_t& record, app::i_ui_texts_t& texts,
                             QWidget* parent) {
  QMessageBox* alert = generic_alert(texts, parent);
  // The current entry is preferred and the first one is the fallback; with neither, the box is
  // still built, with an empty text.
  const app::file_info_t* entry = record.current() != nullptr ? record.current() : record.first();
  alert->setText(entry != nullptr ? fm_item_from_info(*entry).name : QString());
  alert->setInformativeText(ui_text(texts, "tq.dlg.file.delete_confirm.msg"));
  add_buttons(alert, texts, "tq.dlg.file.delete_confirm.keep", fm_tag_keep,
              "tq.dlg.file.delete_confirm.delete", fm_tag_delete);
  return alert;
}

int fm_alert_tag(const QMessageBox& alert) {
  const QAbstractButton* pressed = alert.clickedButton();
  // A box closed without a press counts as cancelled.
  return pressed != nullptr ? pressed->property("tag").toInt() : fm_tag_cancel;
}

fm_alert_answer_t fm_answer_of_tag(int tag) {
  switch (tag) {
    case fm_tag_first:
      return {fm_alert_answer_t::decide_receive, app::receive_job_t::decision_skip};
    case fm_tag_second:
      return {fm_alert_answer_t::decide_receive, app::receive_job_t::decision_replace};
    case fm_tag_keep:
      // One unsigned field carries the decisions of both jobs, hence the casts; `kind` tells which
      // job's values it holds and must be looked at first.
      return {fm_alert_answer_t::decide_delete,
              static_cast<std::uint32_t>(app::delete_job_t::decision_keep)};
    case fm_tag_delete:
      return {fm_alert_answer_t::decide_delete,
              static_cast<std::uint32_t>(app::delete_job_t::decision_delete)};
    default:
      return {};
  }
}

}  // namespace ui
