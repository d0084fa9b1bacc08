#pragma once
// The preview of a selected entry: an image (read with a cap on its size)
// or the start of a text, in a dialog; anything else shows its name only.

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace ui {

class fm_preview_dialog_t : public QDialog {
 public:
  // Images larger than this (either side) are scaled down while read;
  // texts show at most this many bytes.
  static constexpr int max_image_side = 4096;
  static constexpr qint64 max_text_bytes = 256 * 1024;

  explicit fm_preview_dialog_t(QWidget* parent = nullptr);

  // The file at `path` titled `title`; "Loading..." while `path` is empty.
  void show_file(const QString& path, const QString& title);
  // An entry shown by its name (and a line about it) only.
  void show_name(const QString& title, const QString& details);
  QString title() const;
  QString details() const;
  bool shows_image() const;
  bool shows_text() const;
  QString text() const;

 private:
  QLabel* title_;
  QLabel* details_;
  QLabel* image_;
  QPlainTextEdit* text_;
};

}  // namespace ui
