// The access-control list's sheet through its real widgets on a real
// store: adding, the rules of the row being added, removing and what is
// selected afterwards, and the switch with its lock.

#include "ui/settings/acl_editor.h"

#include <QTest>

#include "config/store/config_location.h"
#include "ui/settings/settings_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class acl_editor_test : public testing::settings_store_test {
 protected:
  std::unique_ptr<acl_editor_t> editor() {
    auto made = std::make_unique<acl_editor_t>(&store_, texts_);
    made->resize(360, 320);
    return made;
  }
  // Types `text` into the row being added and ends it with Return.
  static void type_entry(acl_editor_t& e, const char* text) {
    e.add_button()->click();
    QLineEdit* field = e.new_entry_field();
    ASSERT_NE(field, nullptr);
    field->setText(QString::fromUtf8(text));
    QTest::keyClick(field, Qt::Key_Return);
  }
  static std::vector<std::string> rows(acl_editor_t& e) {
    std::vector<std::string> out;
    for (int i = 0; i < e.list()->count(); ++i) {
      out.push_back(e.list()->item(i)->text().toStdString());
    }
    return out;
  }
  std::string stored() { return at(config::config_location_system, "tq.security.acl_list"); }
};

TEST_F(acl_editor_test, entries_are_stored_in_order_and_a_listed_one_is_selected_instead) {
  system("tq.security.acl_enabled", "true");
  auto e = editor();
  ASSERT_TRUE(e->add_button()->isEnabled());
  EXPECT_FALSE(e->remove_button()->isEnabled());
  ASSERT_NO_FATAL_FAILURE(type_entry(*e, "Office-*"));
  ASSERT_NO_FATAL_FAILURE(type_entry(*e, "123456789"));
  EXPECT_EQ(stored(), "Office-*:true;123456789:true");
  EXPECT_EQ(rows(*e), (std::vector<std::string>{"Office-*", "123456789"}));
  EXPECT_TRUE(e->remove_button()->isEnabled());
  // The same entry again, in another case: one entry, the listed one selected.
  ASSERT_NO_FATAL_FAILURE(type_entry(*e, "office-*"));
  EXPECT_EQ(stored(), "Office-*:true;123456789:true");
  EXPECT_EQ(rows(*e).size(), 2u);
  EXPECT_EQ(e->list()->currentRow(), 0);
  EXPECT_FALSE(e->model().adding());
  auto again = editor();
  EXPECT_EQ(rows(*again), (std::vector<std::string>{"Office-*", "123456789"}));
}

TEST_F(acl_editor_test, the_row_being_added_ends_by_return_only) {
  system("tq.security.acl_enabled", "true");
  auto e = editor();
  // Any other end of editing drops the row.
  e->add_button()->click();
  QLineEdit* field = e->new_entry_field();
  ASSERT_NE(field, nullptr);
  field->setText(QStringLiteral("dropped"));
  emit field->editingFinished();
  EXPECT_EQ(e->list()->count(), 0);
  EXPECT_FALSE(e->model().adding());
  EXPECT_EQ(stored(), "(missing)");
  // Empty and split texts are never stored; the split one stays for correction.
  const struct {
    const char* typed;
    int rows_after;
  } cases[] = {{"", 0}, {"a,b", 1}, {"a:b", 1}, {"a;b", 1}};
  for (const auto& c : cases) {
    e->add_button()->click();
    QLineEdit* typed = e->new_entry_field();
    ASSERT_NE(typed, nullptr) << c.typed;
    typed->setText(QString::fromUtf8(c.typed));
    QTest::keyClick(typed, Qt::Key_Return);
    EXPECT_EQ(e->list()->count(), c.rows_after) << c.typed;
    EXPECT_EQ(stored(), "(missing)") << c.typed;
    EXPECT_EQ(e->model().entries().size(), static_cast<size_t>(c.rows_after)) << c.typed;
    if (e->model().adding()) e->remove_button()->click();
    EXPECT_EQ(e->list()->count(), 0) << c.typed;
  }
}

TEST_F(acl_editor_test, removing_selects_the_row_before_and_remove_drops_a_row_being_added) {
  system("tq.security.acl_list", "first:true;second:true;third:true");
  system("tq.security.acl_enabled", "true");
  auto e = editor();
  e->list()->setCurrentRow(2);
  e->remove_button()->click();
  EXPECT_EQ(stored(), "first:true;second:true");
  EXPECT_EQ(e->list()->currentRow(), 1);
  e->list()->setCurrentRow(0);
  e->remove_button()->click();
  EXPECT_EQ(stored(), "second:true");
  EXPECT_EQ(e->list()->currentRow(), 0);
  // While adding, remove drops only the new row.
  e->add_button()->click();
  e->list()->setCurrentRow(0);
  e->remove_button()->click();
  EXPECT_EQ(stored(), "second:true");
  EXPECT_EQ(rows(*e), (std::vector<std::string>{"second"}));
  e->show();
  testing::keep_snapshot(*e, "settings_acl_sheet");
}

TEST_F(acl_editor_test, the_switch_writes_and_gates_the_list_and_a_policy_locks_it) {
  system("tq.security.acl_list", "kept:true");
  auto e = editor();
  EXPECT_FALSE(e->switch_box()->isChecked());
  EXPECT_FALSE(e->list()->isEnabled());
  EXPECT_FALSE(e->add_button()->isEnabled());
  EXPECT_FALSE(e->remove_button()->isEnabled());
  EXPECT_EQ(rows(*e), (std::vector<std::string>{"kept"}));
  e->switch_box()->click();
  EXPECT_EQ(at(config::config_location_system, "tq.security.acl_enabled"), "true");
  EXPECT_TRUE(e->list()->isEnabled());
  EXPECT_TRUE(e->remove_button()->isEnabled());
  e->switch_box()->click();
  EXPECT_EQ(at(config::config_location_system, "tq.security.acl_enabled"), "false");
  EXPECT_EQ(stored(), "kept:true");

  policy("tq.security.acl_enabled", "true");
  auto locked = editor();
  EXPECT_TRUE(locked->switch_box()->isChecked());
  EXPECT_FALSE(locked->switch_box()->isEnabled());
  EXPECT_FALSE(locked->list()->isEnabled());
  EXPECT_FALSE(locked->add_button()->isEnabled());
}

}  // namespace
}  // namespace ui
