#pragma once
// A password field with a reveal button: the text shows in the clear only
// while the button is held, and goes back to dots when it is let go.

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace ui {

class password_input_t : public QWidget {
 public:
  explicit password_input_t(QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  QToolButton* reveal_button() const { return reveal_; }
  QString text() const { return field_->text(); }

 private:
  QLineEdit* field_;
  QToolButton* reveal_;
};

}  // namespace ui
