// Thumb items: the text lines, the tag chips' stack, the star and the list
// row's buttons, renaming in place, and drawing in each form and state.

#include "ui/main/addressbook/thumb_item_delegate.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "ui/main/addressbook/address_book_model.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

// Gives the entry the same number as item id and client id, so a test can look an item up by
// either. With an empty name and no alias, the client id is all there is left to show.
address_book_item_t peer(const char* name, std::uint32_t client, const char* alias = "") {
  app::address_entry_t entry;
  entry.item.id = client;
  entry.item.name = name;
  entry.item.client_id = client;
  entry.item.alias = alias;
  return address_book_item_t(entry);
}

TEST(thumb_item, the_text_is_name_and_address_or_address_and_grouped_id) {
  const struct {
    address_book_item_t item;
    QStringList lines;
  } cases[] = {
      {peer("Office", 123456789), {"Office", "123456789"}},
      {peer("", 123456789, "ann"), {"ann", "123 456 789"}},
      {peer("", 123456789), {"123 456 789"}},
      {peer("ann", 5, "ann"), {"ann", "5"}},
  };
  // An own name comes with the address as it stands, "123456789". Without a name the id is grouped
  // as "123 456 789", below the alias if one is set. The last case has a name equal to the alias
  // and still takes the name path, giving "ann" and "5".
  for (const auto& c : cases)
    EXPECT_EQ(thumb_text_lines(c.item), c.lines) << c.lines.join('|').toStdString();
}

TEST(thumb_item, chips_stack_down_within_half_the_width) {
  // 100 high, chips 14 high: five at 0, 20, 40, 60 and 80.
  const std::vector<QRect> frames =
      tag_chip_frames(QSize(200, 100), std::vector<QSize>(8, QSize(40, 14)));
  // Eight chips go in and five come out. With a top margin of 4 and a step of 20 the fifth spans
  // 84 to 98, and a sixth would start at 104, below the 100 high item.
  ASSERT_EQ(frames.size(), 5u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].top(), 4 + 20 * static_cast<int>(i));
    // QRect::right() is left + width - 1, so one is added to get the real edge, which lies 4 short
    // of the item's width.
    EXPECT_EQ(frames[i].right() + 1, 200 - 4);
  }
  // A chip wider than the item is cut to half the width, here 120 / 2 = 60, and is not dropped.
  const std::vector<QRect> wide = tag_chip_frames(QSize(120, 100), {QSize(300, 14)});
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].width(), 60);
  // Only the part after the last slash is shown, with a space on either side.
  EXPECT_EQ(tag_chip_text(roster_tag_name_t("work/clients/big")), " big ");
}

// Holds a view over two entries: row 0 is a plain peer named "Office", row 1 a discovered machine.
// The tests create their own delegates, since form and style differ between them.
class thumb_view_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests write to the user location, so a layer has to exist there first.
    settings_.add_layer(config::config_location_user,
                        std::make_unique<config_test::memory_layer_t>());
    std::vector<address_book_item_t> items;
    items.push_back(peer("Office", 123456789));
    // Has no name or alias of its own. The user and computer names sit in discovered_host, which
    // is what sets this entry apart from row 0.
    app::address_entry_t found;
    found.item.id = 2;
    found.item.client_id = 222333444;
    found.discovered_host.roster_item.client_id = 222333444;
    found.discovered_host.roster_item.name = "bo";
    found.discovered_host.comp_name = "laptop";
    items.push_back(address_book_item_t(found));
    model_.set_items(std::move(items));
    view_.setModel(&model_);
    view_.resize(700, 400);
  }

  // The rename field shown now, if any.
  QLineEdit* editor() {
    // A field that was closed can remain a child of the view until its deferred deletion runs, so
    // visibility decides and not mere presence.
    for (QLineEdit* field : view_.findChildren<QLineEdit*>())
      if (field->isVisible()) return field;
    return nullptr;
  }

  testing::table_texts_t texts_;
  config::config_provider_t settings_;
  address_book_model_t model_;
  // Declared after the model, so it is destroyed first and does not outlive the data it shows.
  QListView view_;
};

TEST_F(thumb_view_test, the_star_and_the_buttons_follow_the_entry_and_the_settings) {
  thumb_item_delegate_t delegate(texts_, &settings_, thumb_form_t::list);
  delegate.install(view_);
  EXPECT_EQ(view_.viewMode(), QListView::ListMode);
  // Both references point into the model's items, so the model must not be given new items while
  // they are in use.
  const address_data_t& plain = *model_.address_data(0);
  const address_data_t& discovered = *model_.address_data(1);
  EXPECT_TRUE(delegate.star_visible(plain));
  // A discovered machine has no star, in any style.
  EXPECT_FALSE(delegate.star_visible(discovered));
  delegate.set_address_book_style(true);
  EXPECT_FALSE(delegate.star_visible(plain));
  // The chat history shows only where a log exists.
  EXPECT_FALSE(delegate.button_visible(plain, thumb_item_delegate_t::button_chat));
  // Until now the hook was empty, which hid the button. With the hook set, the answer depends on
  // the client id: 123456789 has a log, 222333444 has none.
  delegate.hooks().has_chat_history = [](std::uint32_t id) { return id == 123456789; };
  EXPECT_TRUE(delegate.button_visible(plain, thumb_item_delegate_t::button_chat));
  EXPECT_FALSE(delegate.button_visible(discovered, thumb_item_delegate_t::button_chat));
  // The setting changes twice under the same delegate, so the button has to follow the current
  // value and not one kept from construction.
  settings_.set(config::config_location_user, "tq.features.file_manager", "false");
  EXPECT_FALSE(delegate.button_enabled(thumb_item_delegate_t::button_files));
  settings_.set(config::config_location_user, "tq.features.file_manager", "true");
  EXPECT_TRUE(delegate.button_enabled(thumb_item_delegate_t::button_files));
  // The fixture puts no texts into the table, so the expected tips are the text keys themselves.
  EXPECT_EQ(delegate.button_tool_tip(thumb_item_delegate_t::button_files),
            "tq.connect.browse_files.btn");
  EXPECT_EQ(delegate.button_tool_tip(thumb_item_delegate_t::button_chat), "tq.chat.history");
}

TEST_F(thumb_view_test, clicks_reach_the_hooks_and_a_rename_hands_the_new_name) {
  thumb_item_delegate_t delegate(texts_, &settings_, thumb_form_t::list);
  delegate.install(view_);
  settings_.set(config::config_location_user, "tq.features.file_manager", "1");
  // Each hook adds one line here, so the single comparison at the end checks the order of the
  // calls and also that no unexpected hook ran.
  std::vector<std::string> heard;
  delegate.hooks().connect = [&](const QModelIndex& i, int type) {
    heard.push_back("connect " + std::to_string(i.row()) + " " + std::to_string(type));
  };
  delegate.hooks().toggle_favorite = [&](const QModelIndex& i) {
    heard.push_back("star " + std::to_string(i.row()));
  };
  delegate.hooks().double_click = [&](const QModelIndex& i) {
    heard.push_back("open " + std::to_string(i.row()));
  };
  delegate.hooks().renamed = [&](const QModelIndex& i, const QString& name) {
    heard.push_back("rename " + std::to_string(i.row()) + " " + name.toStdString());
  };
  view_.show();
  ASSERT_TRUE(testing::run_events_until([&] { return view_.isVisible(); }));
  // Taken once the view is visible, so that the clicks below land on the layout actually in use.
  const QRect row = view_.visualRect(model_.index(0));
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {},
                    delegate.button_rect(row, thumb_item_delegate_t::button_files).center());
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {},
                    delegate.button_rect(row, thumb_item_delegate_t::button_vpn).center());
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, delegate.star_rect(row).center());
  // The row's centre is clear of the star and the buttons, so this adds "open 0" and no connect.
  QTest::mouseDClick(view_.viewport(), Qt::LeftButton, {}, row.center());

  thumb_item_delegate_t::rename(view_, model_.index(0));
  QLineEdit* field = editor();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "Office");
  field->setText("Desk");
  // Return is the one ending that reports a name, heard as "rename 0 Desk".
  QTest::keyClick(field, Qt::Key_Return);
  // Escape, or leaving the field, ends an edit without a name.
  ASSERT_TRUE(testing::run_events_until([&] { return editor() == nullptr; }));
  thumb_item_delegate_t::rename(view_, model_.index(1));
  QLineEdit* second = editor();
  ASSERT_NE(second, nullptr);
  second->setText("typed");
  QTest::keyClick(second, Qt::Key_Escape);
  ASSERT_TRUE(testing::run_events_until([&] { return editor() == nullptr; }));
  thumb_item_delegate_t::rename(view_, model_.index(1));
  QLineEdit* third = editor();
  ASSERT_NE(third, nullptr);
  third->setText("typed");
  // Sends by hand the signals of an edit that ends without Return or Escape. The view reacts to
  // commitData by calling setModelData, yet "typed" must not reach the renamed hook.
  emit delegate.commitData(third);
  emit delegate.closeEditor(third);
  EXPECT_EQ(heard, (std::vector<std::string>{"connect 0 10", "connect 0 200", "star 0", "open 0",
                                             "rename 0 Desk"}));
  // The entry changes when the address book says so, not before.
  EXPECT_EQ(model_.address_data(0)->name(), "Office");
}

TEST_F(thumb_view_test, every_form_draws_in_its_size) {
  for (thumb_form_t form : {thumb_form_t::big, thumb_form_t::small, thumb_form_t::list}) {
    thumb_item_delegate_t delegate(texts_, &settings_, form);
    // The address-book style goes with the big form only, so one pass covers drawing chips and the
    // other two the usual look.
    delegate.set_address_book_style(form == thumb_form_t::big);
    delegate.install(view_);
    EXPECT_EQ(view_.viewMode(),
              form == thumb_form_t::list ? QListView::ListMode : QListView::IconMode);
    // An empty style option is enough, because the size depends on the form alone.
    EXPECT_EQ(delegate.sizeHint({}, model_.index(0)), thumb_item_delegate_t::item_size(form));
    // Selects the first item so that the selected state is drawn too.
    view_.selectionModel()->select(model_.index(0), QItemSelectionModel::ClearAndSelect);
    const QImage shot = view_.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Something was drawn at the first item.
    const QRect first = view_.visualRect(model_.index(0));
    EXPECT_NE(shot.pixel(first.center()), shot.pixel(view_.rect().bottomRight() - QPoint(2, 2)));
    // The view does not own its delegate, and this one ends with the loop pass, so it is detached
    // first.
    view_.setItemDelegate(nullptr);
  }
}

}  // namespace
}  // namespace ui
