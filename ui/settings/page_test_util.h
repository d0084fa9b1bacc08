#pragma once
// Making one settings page of the table for a test: its row, built and
// sized, on the fixture's store.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "config/locations/data_locations_test_util.h"
#include "ui/settings/page_table.h"
#include "ui/settings/settings_test_util.h"

namespace ui::testing {

inline const page_row_t& page_row(const std::string& id) {
  for (const page_row_t& row : settings_page_rows()) {
    if (!row.group && id == row.id) return row;
  }
  ADD_FAILURE() << "no row " << id;
  return settings_page_rows().front();
}

template <class page_type>
std::unique_ptr<page_type> make_page(const char* id, const settings_context_t& context) {
  auto page = std::make_unique<page_type>(context, page_row(id));
  page->load();
  page->resize(520, 480);
  return page;
}

// The accept button's text of the file dialog that `open` shows; the
// dialog is cancelled. Empty when none showed.
inline QString accept_label_of_dialog(const std::function<void()>& open) {
  QString label;
  QTimer::singleShot(0, [&label] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      label = dialog->labelText(QFileDialog::Accept);
      dialog->reject();
    }
  });
  open();
  return label;
}

// The data locations of a frontend under a temporary root, for pages that
// show or write folders and files there.
class data_root_t : public config_test::root_fixture_t {
 public:
  void start() {
    SetUp();
    as_user();
    ASSERT_TRUE(set_up(app::prog_mode_t(app::prog_mode_t::frontend), false));
  }
  void stop() { TearDown(); }
  const std::string& home() const { return home_; }
  void TestBody() override {}
};

// The settings store with a frontend's data locations under a temporary
// root.
class settings_root_test : public settings_store_test {
 protected:
  void SetUp() override {
    settings_store_test::SetUp();
    root_.start();
  }
  void TearDown() override {
    root_.stop();
    settings_store_test::TearDown();
  }

  data_root_t root_;
};

}  // namespace ui::testing
