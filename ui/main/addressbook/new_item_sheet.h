#pragma once
// The small sheet that asks for one name: a new address book's, a book's
// new name, or a new tag's. OK hands the field's text (empty too) to the
// completion, Cancel hands nothing; the presenter closes the sheet.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <optional>

namespace app {
class i_ui_texts_t;
}  // namespace app

namespace ui {

class new_item_sheet_t : public QDialog {
 public:
  using completion_t = std::function<void(const std::optional<QString>& name)>;

  new_item_sheet_t(app::i_ui_texts_t& texts, const QString& label_text,
                   const QString& placeholder_text, QWidget* parent = nullptr);

  static std::unique_ptr<new_item_sheet_t> for_new_address_book(app::i_ui_texts_t& texts,
                                                                QWidget* parent = nullptr);
  static std::unique_ptr<new_item_sheet_t> for_address_book_rename(app::i_ui_texts_t& texts,
                                                                   const QString& current,
                                                                   QWidget* parent = nullptr);
  static std::unique_ptr<new_item_sheet_t> for_new_tag(app::i_ui_texts_t& texts,
                                                       QWidget* parent = nullptr);

  // Shown in the field, all of it selected, so typing replaces it.
  void set_field_initial_text(const QString& text);
  completion_t completion;

  QLabel* label() const { return label_; }
  QLineEdit* field() const { return field_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* cancel_button() const { return cancel_; }

  // Escape and the window's close are Cancel.
  void reject() override;

 private:
  QLabel* label_;
  QLineEdit* field_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace ui
