#pragma once
// The Account page as a sheet of its own, outside the settings window: the
// page's close button shows, Escape and closing go through the page (a
// required login given up ends the program), and opened by the program
// itself a login goes on to the address book. Main thread only.

#include <QDialog>

#include "ui/settings/account_page.h"

namespace ui {

class account_window_t : public QDialog {
 public:
  explicit account_window_t(const settings_context_t& context, QWidget* parent = nullptr);

  account_page_t* page() const { return page_; }
  // Shows the sheet (again) and brings it forward.
  void open_for(bool open_address_book_on_login);

 protected:
  void reject() override;

 private:
  account_page_t* page_ = nullptr;
};

}  // namespace ui
