// The tag tree from flat names, and the books-and-tags outline: what a
// choice reports, a choice made by the outline itself not reported back, a
// tag node chosen again after a reload, drops refused and taken, the
// actions' rules and the name sheet.

#include "ui/main/addressbook/books_tags_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include "ui/main/addressbook/address_book_model.h"
#include "ui/main/addressbook/link_file.h"
#include "ui/main/addressbook/new_item_sheet.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

// A null pointer becomes "(none)", so a report of no tag choice at all can be told from an empty
// vector, which gives an empty list.
QStringList tag_names(const std::vector<roster_tag_name_t>* tags) {
  QStringList names;
  if (tags == nullptr) return {"(none)"};
  for (const roster_tag_name_t& tag : *tags) names << tag.tag_name;
  return names;
}

// Writes each delegate call as one line of text in the order the calls arrive, so a test can
// compare a whole sequence of reports, including those that must not happen, with one expected
// list.
struct window_t final : i_books_tags_delegate_t {
  void did_select_roster(const roster_book_t& book) override {
    heard << QStringLiteral("book %1").arg(book.roster_id());
  }
  void did_select_tags(const std::vector<roster_tag_name_t>* tags) override {
    heard << "tags " + tag_names(tags).join(',');
  }
  void add_roster(const QString& name) override { heard << "add " + name; }
  void update_roster(const roster_book_t& book) override {
    heard << "rename " + book.roster_name();
  }
  void delete_roster(const roster_book_t& book) override {
    heard << "delete " + book.roster_name();
  }
  void delete_roster_tags(const std::vector<roster_tag_name_t>& tags) override {
    heard << "delete tags " + tag_names(&tags).join(',');
  }
  // The numbers are written in argument order: entry, source book, target book. "copy 42 4 9" is
  // entry 42 going from book 4 to book 9.
  void copy_roster_item(std::uint64_t id, std::uint64_t from, std::uint64_t to) override {
    heard << QStringLiteral("copy %1 %2 %3").arg(id).arg(from).arg(to);
  }
  void move_roster_item(std::uint64_t id, std::uint64_t from, std::uint64_t to) override {
    heard << QStringLiteral("move %1 %2 %3").arg(id).arg(from).arg(to);
  }
  void assign_tag(const roster_tag_name_t& tag, std::uint64_t id) override {
    heard << QStringLiteral("tag %1 %2").arg(tag.tag_name).arg(id);
  }
  void create_roster_item(std::uint32_t cid, const QString& name, std::uint64_t roster) override {
    heard << QStringLiteral("create %1 %2 %3").arg(cid).arg(name).arg(roster);
  }
  // Grows for the whole test. Tests clear it before a step they compare in full, or look only at
  // the last line when earlier choices have already added theirs.
  QStringList heard;
};

// Goes through the raw roster record because that is what roster_book_t is built from. Bit 0 of
// flags marks the personal book, and the default of 0 gives an ordinary one.
roster_book_t book(std::uint64_t id, const char* name, std::uint16_t flags = 0) {
  app::roster_t raw;
  raw.id = id;
  raw.name = name;
  raw.flags = flags;
  return roster_book_t(raw);
}

std::vector<roster_tag_name_t> tags(const QStringList& names) {
  std::vector<roster_tag_name_t> out;
  for (const QString& name : names) out.emplace_back(name);
  return out;
}

// Each expected tree is the text of description(): one line per node, indented by one tab per
// level below the root. The root has an empty name, so even an empty list gives "\n". The cases
// also fix that a repeated name adds no second node, that case matters, and that "/x" puts x under
// a node with an empty name.
TEST(roster_tag_tree, flat_names_become_a_tree_in_first_seen_order) {
  const struct {
    QStringList names;
    QString tree;
  } cases[] = {
      {{"a/b", "a/c", "d"}, "\n\ta\n\t\tb\n\t\tc\n\td\n"},
      // A tag that is also a parent is one node.
      {{"a", "a/b"}, "\n\ta\n\t\tb\n"},
      {{"work", "work"}, "\n\twork\n"},
      {{"/x"}, "\n\t\n\t\tx\n"},
      {{"Alpha", "alpha"}, "\n\tAlpha\n\talpha\n"},
      {{}, "\n"},
  };
  for (const auto& c : cases) {
    const auto root = roster_tag_tree_t::root_node_with_full_names(c.names);
    EXPECT_EQ(root->full_name(), "/");
    EXPECT_EQ(root->description(), c.tree) << c.names.join(',').toStdString();
  }
  // Three levels show that a node keeps its full path while its short name is just the last part,
  // and that leaf_names called on the top node still returns full paths.
  const auto root = roster_tag_tree_t::root_node_with_full_names({"clients/berlin/office", "a"});
  const roster_tag_tree_t& office = *root->children()[0]->children()[0]->children()[0];
  EXPECT_EQ(office.full_name(), "clients/berlin/office");
  EXPECT_EQ(office.short_name(), "office");
  EXPECT_EQ(root->children()[0]->leaf_names(), QStringList{"clients/berlin/office"});
}

// Holds one outline filled with two books and five tag names; the row numbers used in the tests
// depend on this data.
class books_tags_list_test : public ::testing::Test {
 protected:
  // Gives book row 0 = Work (id 4, personal) and row 1 = Home (id 9). The tags become row 0 = a
  // with child b, row 1 = c with children d and e, and row 2 = f without children. The setters are
  // followed by reload_data, which brings the new data into the outline.
  void SetUp() override {
    list_.set_delegate(&window_);
    list_.set_rosters({book(4, "Work", 1), book(9, "Home")});
    list_.set_tags(tags({"a", "a/b", "c/d", "c/e", "f"}));
    list_.reload_data();
  }
  QModelIndex at(const QModelIndex& parent, int row) { return list_.model().index(row, 0, parent); }
  QModelIndex book_row(int n) { return at(list_.model().books_group(), n); }
  QModelIndex tag_row(int n) { return at(list_.model().tags_group(), n); }
  // Selects through the selection model, replacing the earlier choice, so the outline reacts to a
  // selection change without mouse events being simulated.
  void choose(const QModelIndex& index) {
    list_.outline()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  }

  // Declared before list_, which is constructed with it and is given window_ as its delegate.
  // Members are destroyed in reverse order, so the list goes first and never outlives either.
  testing::table_texts_t texts_;
  window_t window_;
  books_tags_list_t list_{texts_};
};

TEST_F(books_tags_list_test, choices_report_books_and_the_leaves_under_a_tag) {
  choose(list_.model().books_group());
  choose(book_row(1));
  choose(tag_row(1));  // c: its leaves
  choose(tag_row(0));  // a (also a tag of its own): only its leaf a/b
  choose(at(tag_row(1), 1));
  choose(list_.model().tags_group());  // cannot stay chosen
  EXPECT_EQ(window_.heard, (QStringList{"book 0", "book 9", "tags c/d,c/e", "tags a/b", "tags c/e",
                                        "tags (none)"}));
  // Choosing the tags group leaves nothing selected, yet the book chosen before the tags is still
  // the selected roster: tag choices do not replace it.
  EXPECT_TRUE(list_.outline()->selectionModel()->selectedIndexes().isEmpty());
  ASSERT_TRUE(list_.selected_roster().has_value());
  EXPECT_EQ(list_.selected_roster()->roster_id(), 9u);
  // A choice the outline makes itself is not reported back.
  window_.heard.clear();
  // The flag covers a single choice. The next one, book row 0, stays silent, and the one after it
  // is reported again without the flag being cleared here.
  list_.set_skip_notification(true);
  choose(book_row(0));
  EXPECT_TRUE(window_.heard.isEmpty());
  choose(book_row(1));
  EXPECT_EQ(window_.heard, QStringList{"book 9"});
}

TEST_F(books_tags_list_test, a_chosen_tag_node_is_chosen_again_after_new_tags) {
  choose(book_row(1));
  choose(at(tag_row(1), 0));  // c/d
  window_.heard.clear();
  // The new list drops a/b, c/e and f and adds g, so the tree is built from different names, and
  // c/d has to be found again by its full name.
  list_.set_tags(tags({"a", "c/d", "g"}));
  list_.reload_data();
  // The renewed choice is reported once more, so the delegate can filter by the tag again after
  // the reload.
  EXPECT_EQ(window_.heard, QStringList{"tags c/d"});
  const QModelIndexList chosen = list_.outline()->selectionModel()->selectedIndexes();
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(list_.model().tag_at(chosen.front())->full_name(), "c/d");
  // The chosen leaf lies under c, which must be open for the choice to be visible.
  EXPECT_TRUE(list_.outline()->isExpanded(tag_row(1)));
  // Gone from the new list: nothing is chosen again.
  window_.heard.clear();
  list_.set_tags(tags({"a"}));
  list_.reload_data();
  EXPECT_TRUE(window_.heard.isEmpty());
}

TEST_F(books_tags_list_test, the_default_choice_is_the_first_book_or_the_books_group) {
  list_.select_default_roster();
  EXPECT_EQ(window_.heard, QStringList{"book 4"});
  // A second list without books shows the fallback: with no first book to take, the books group is
  // chosen and reported as id 0.
  books_tags_list_t empty(texts_);
  window_t other;
  empty.set_delegate(&other);
  empty.reload_data();
  empty.select_default_roster();
  EXPECT_EQ(other.heard, QStringList{"book 0"});
}

TEST_F(books_tags_list_test, drops_move_copy_tag_or_are_refused) {
  QMimeData entry;
  // The entry's id travels as text and may be hexadecimal: 0x2a is 42, the number in the expected
  // reports below.
  entry.setData(address_book_item_mime, "0x2a");
  QMimeData speed_dial;
  speed_dial.setData(speed_dial_item_mime,
                     QByteArray::fromStdString(plist_text({{"cid", "555"}, {"name", "Bo"}})));
  QMimeData other;
  other.setText("hello");
  // The joint book: nothing is taken.
  choose(list_.model().books_group());
  EXPECT_EQ(list_.validate_drop(entry, book_row(1), false), Qt::IgnoreAction);
  EXPECT_FALSE(list_.model().dropMimeData(&entry, Qt::MoveAction, -1, -1, book_row(1)));

  // The chosen book is the source of a drop, so from here on entries come from book 4.
  choose(book_row(0));
  // Holds one drop per row with the action expected for it. An entry moves between books unless a
  // copy is asked for, but dropping it on a leaf tag counts as a copy because it stays in its
  // book. A speed dial item can only be copied into a book, not given a tag.
  const struct {
    const QMimeData* mime;
    QModelIndex target;
    bool copy;
    Qt::DropAction action;
  } validations[] = {
      {&entry, book_row(1), false, Qt::MoveAction},
      {&entry, book_row(1), true, Qt::CopyAction},
      {&entry, at(tag_row(1), 0), false, Qt::CopyAction},
      {&entry, tag_row(1), false, Qt::IgnoreAction},  // a node with children
      {&entry, list_.model().tags_group(), false, Qt::IgnoreAction},
      {&speed_dial, book_row(1), false, Qt::CopyAction},
      {&speed_dial, tag_row(2), false, Qt::IgnoreAction},
      {&other, book_row(1), false, Qt::IgnoreAction},
  };
  for (const auto& v : validations)
    EXPECT_EQ(list_.validate_drop(*v.mime, v.target, v.copy), v.action);

  window_.heard.clear();
  EXPECT_TRUE(list_.accept_drop(entry, book_row(1), false));
  EXPECT_TRUE(list_.accept_drop(entry, book_row(1), true));
  EXPECT_FALSE(list_.accept_drop(entry, book_row(0), false));  // the book it is in
  EXPECT_TRUE(list_.accept_drop(entry, at(tag_row(1), 0), false));
  EXPECT_TRUE(list_.accept_drop(speed_dial, book_row(1), false));
  // Broken data of a known type must be refused as well: "12x" starts with digits but is not a
  // number, and the property list below is cut short.
  QMimeData broken;
  broken.setData(address_book_item_mime, "12x");
  EXPECT_FALSE(list_.accept_drop(broken, book_row(1), false));
  QMimeData broken_dial;
  broken_dial.setData(speed_dial_item_mime, "<plist>");
  EXPECT_FALSE(list_.accept_drop(broken_dial, book_row(1), false));
  EXPECT_FALSE(list_.accept_drop(other, book_row(1), false));
  // Seven drops are tried after the first four kinds of success are mixed with refusals, yet just
  // four lines are heard: a refused drop reaches no delegate method.
  EXPECT_EQ(window_.heard,
            (QStringList{"move 42 4 9", "copy 42 4 9", "tag c/d 42", "create 555 Bo 9"}));
}

TEST_F(books_tags_list_test, actions_follow_the_item_and_the_chosen_book) {
  using action_t = books_tags_list_t::action_t;
  // The personal book (flag bit 0) is not offered for deletion.
  EXPECT_FALSE(list_.action_enabled(action_t::remove, book_row(0)));
  EXPECT_TRUE(list_.action_enabled(action_t::remove, book_row(1)));
  EXPECT_TRUE(list_.action_enabled(action_t::rename, book_row(1)));
  EXPECT_FALSE(list_.action_enabled(action_t::rename, list_.model().books_group()));
  EXPECT_FALSE(list_.action_enabled(action_t::remove, tag_row(0)));  // no book chosen
  // Tags are removed within a book, so the same tag row becomes removable once a book is chosen.
  choose(book_row(1));
  EXPECT_TRUE(list_.action_enabled(action_t::remove, tag_row(0)));
  EXPECT_TRUE(list_.action_enabled(action_t::create_new_book, QModelIndex()));
  list_.set_enabled(false);
  EXPECT_FALSE(list_.action_enabled(action_t::create_new_book, QModelIndex()));
  list_.set_enabled(true);

  // Deleting node a deletes the tags below it, not a itself.
  list_.remove(tag_row(0));
  // The delegate hears nothing until the question is answered. The first button is the one that
  // confirms.
  ASSERT_NE(list_.question(), nullptr);
  list_.question()->buttons().front()->click();
  EXPECT_EQ(window_.heard.back(), "delete tags a/b");
  list_.remove(book_row(1));
  ASSERT_NE(list_.question(), nullptr);
  EXPECT_EQ(list_.question()->text(), "Home");
  list_.question()->buttons().front()->click();
  EXPECT_EQ(window_.heard.back(), "delete Home");

  // Rename: the current name is there, all of it selected.
  list_.rename(book_row(1));
  ASSERT_NE(list_.sheet(), nullptr);
  EXPECT_EQ(list_.sheet()->field()->text(), "Home");
  EXPECT_EQ(list_.sheet()->field()->selectedText(), "Home");
  list_.sheet()->field()->setText("House");
  list_.sheet()->ok_button()->click();
  EXPECT_EQ(window_.heard.back(), "rename House");
  // The list changes its own copy of the name as well as telling the delegate, so the new name is
  // there before any new set_rosters call.
  EXPECT_EQ(list_.rosters()[1].roster_name(), "House");
  EXPECT_EQ(list_.sheet(), nullptr);
  // A new book: Cancel asks for nothing, OK hands even an empty name.
  list_.create_new_book();
  ASSERT_NE(list_.sheet(), nullptr);
  EXPECT_EQ(list_.sheet()->label()->text(), "tq.abook.menu.add");
  EXPECT_EQ(list_.sheet()->field()->placeholderText(), "tq.abook.dlg.new_name");
  // Counts the reports instead of comparing text, since a cancelled sheet must add none.
  const qsizetype before = window_.heard.size();
  list_.sheet()->cancel_button()->click();
  EXPECT_EQ(window_.heard.size(), before);
  list_.create_new_book();
  list_.sheet()->ok_button()->click();
  EXPECT_EQ(window_.heard.back(), "add ");
}

TEST_F(books_tags_list_test, delete_asks_to_remove_and_right_goes_on_to_the_contacts) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  list_.setParent(&window);
  // The fixture owns the list: the window lets go of it however this ends.
  struct unparent_t {
    QWidget* widget;
    // Locals are destroyed in reverse order, so this runs before the window's destructor.
    // Otherwise the window would delete its child list_, which is a member of the fixture and not
    // a heap object.
    ~unparent_t() { widget->setParent(nullptr); }
  } unparent{&list_};
  layout->addWidget(&list_);
  auto* contacts = new QLineEdit(&window);
  layout->addWidget(contacts);
  window.show();
  // A widget has keyboard focus only while its window is active, so the window is activated before
  // focus is set and keys are sent.
  QApplication::setActiveWindow(&window);
  list_.outline()->setFocus();
  choose(book_row(1));
  QTest::keyClick(list_.outline(), Qt::Key_Delete);
  ASSERT_NE(list_.question(), nullptr);
  EXPECT_EQ(list_.question()->text(), "Home");
  list_.question()->buttons().front()->click();
  EXPECT_EQ(window_.heard.back(), "delete Home");
  // The question goes away through the event loop, so the test waits up to two seconds instead of
  // checking at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list_.question() == nullptr; }, 2000));
  // The personal book is not removed from the keyboard either.
  choose(book_row(0));
  QTest::keyClick(list_.outline(), Qt::Key_Backspace);
  EXPECT_EQ(list_.question(), nullptr);
  QApplication::setActiveWindow(&window);
  list_.outline()->setFocus();
  // Right must reach the outline. Without this wait the key could be sent before focus has come
  // back from the closed question.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list_.outline()->hasFocus(); }, 2000));
  QTest::keyClick(list_.outline(), Qt::Key_Right);
  EXPECT_TRUE(QTest::qWaitFor([&] { return contacts->hasFocus(); }, 2000));
}

TEST(new_item_sheet, the_tag_sheet_has_its_label_and_no_placeholder) {
  testing::table_texts_t texts;
  auto sheet = new_item_sheet_t::for_new_tag(texts);
  EXPECT_EQ(sheet->label()->text(), "tq.abook.osx.new.tag");
  EXPECT_TRUE(sheet->field()->placeholderText().isEmpty());
  EXPECT_EQ(sheet->ok_button()->text(), "tq.dlg.ok");
  EXPECT_EQ(sheet->cancel_button()->text(), "tq.dlg.cancel");
  // An empty optional means the sheet was cancelled, which differs from a given but empty name.
  std::vector<std::optional<QString>> given;
  sheet->completion = [&](const std::optional<QString>& name) { given.push_back(name); };
  sheet->field()->setText("clients");
  sheet->ok_button()->click();
  // The same sheet is answered twice, so the callback must still be in place after OK and receive
  // the cancel too.
  sheet->reject();  // Escape
  ASSERT_EQ(given.size(), 2u);
  EXPECT_EQ(given[0], QString("clients"));
  EXPECT_FALSE(given[1].has_value());
}

}  // namespace
}  // namespace ui
