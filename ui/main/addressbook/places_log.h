#pragma once
// Where the address-book window shows the page's entries and the details'
// connect button, logged whenever that changes: what a test driving the
// real program over X clicks at. Main thread.

#include <QObject>
#include <string>

#include "base/logging/logger.h"

class QWidget;

namespace ui {

class contact_list_t;
class contact_details_t;

class places_log_t {
 public:
  places_log_t(QWidget& window, contact_list_t& list, contact_details_t& details);

  // Once the queued events ran (the views laid out).
  void later();

 private:
  void log_now();

  QWidget& window_;
  contact_list_t& list_;
  contact_details_t& details_;
  QObject guard_;
  bool queued_ = false;
  std::string logged_entries_;
  std::string logged_details_;
  base::logger_t logger_{"addressbook"};
};

}  // namespace ui
