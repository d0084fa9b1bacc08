// The Identity page through its real widgets on a real store, with the
// file chooser and desktop picture replaced by the test's.

#include "ui/settings/identity_page.h"

#include <QFile>

#include "imaging/png/png_image.h"
#include "ui/settings/page_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class identity_page_test : public testing::settings_root_test {
 protected:
  std::unique_ptr<identity_page_t> page() {
    auto p = std::make_unique<identity_page_t>(store_context(),
                                               testing::page_row("tq.settings.identity"));
    p->choose_picture = [this](QWidget*) {
      ++asked_;
      return answer_;
    };
    p->desktop_picture = [] {
      imaging::image_t picture(16, 10, imaging::format_bgrx);
      std::fill(picture.bits(), picture.bits() + picture.stride() * 10, 0x80);
      return picture;
    };
    p->load();
    p->resize(520, 640);
    return p;
  }
  std::string user(const char* key) { return at(config::config_location_user, key); }
  // A picture of the size in a file of the format.
  QString picture(int width, int height, const char* format) {
    QImage made(width, height, QImage::Format_ARGB32);
    made.fill(QColor(200, 40, 40, 120));
    const QString path = QString::fromStdString(root_.home()) + QStringLiteral("/pic.") +
                         QString::fromLatin1(format);
    EXPECT_TRUE(made.save(path, format));
    return path;
  }
  static int on(choice_group_t& group) {
    uint32_t value = 0;
    return group.checked_value(value) ? static_cast<int>(value) : -1;
  }

  QString answer_;
  int asked_ = 0;
};

TEST_F(identity_page_test, the_alias_shows_when_full_else_the_button) {
  auto without = page();
  EXPECT_FALSE(without->alias_label()->isVisibleTo(without.get()));
  EXPECT_TRUE(without->alias_button()->isVisibleTo(without.get()));
  // Not run from the installed place: the alias cannot be claimed.
  EXPECT_FALSE(without->alias_button()->isEnabled());
  system("tq.tqnet.alias", "desk@home");
  auto with = page();
  EXPECT_EQ(with->alias_label()->text(), QStringLiteral("desk@home"));
  EXPECT_FALSE(with->alias_button()->isVisibleTo(with.get()));
}

TEST_F(identity_page_test, name_modes_and_the_own_name) {
  const struct {
    const char* stored;
    bool custom;
  } cases[] = {{nullptr, false}, {"0", false}, {"5", false}, {"2", true}};
  for (const auto& c : cases) {
    if (c.stored) set(config::config_location_user, "tq.privacy.name.show", c.stored);
    auto p = page();
    EXPECT_EQ(p->custom_name()->isChecked(), c.custom);
    EXPECT_EQ(p->name_field()->isEnabled(), c.custom);
  }
  set(config::config_location_user, "tq.privacy.name.show", "1");
  auto p = page();
  p->custom_name()->click();
  EXPECT_EQ(user("tq.privacy.name.show"), "2");
  EXPECT_TRUE(p->name_field()->isEnabled());
  p->name_field()->setText(QStringLiteral("Jo"));
  emit p->name_field()->editingFinished();
  EXPECT_EQ(user("tq.privacy.name"), "Jo");
  p->os_name()->click();
  EXPECT_EQ(user("tq.privacy.name.show"), "1");
  policy("tq.privacy.name.show", "2");
  auto forced = page();
  EXPECT_FALSE(forced->os_name()->isEnabled());
  EXPECT_TRUE(forced->name_field()->isEnabled());
}

TEST_F(identity_page_test, a_chosen_picture_becomes_an_opaque_square_png) {
  const QString target = identity_page_t::picture_path();
  const struct {
    int width, height;
    const char* format;
  } sources[] = {{300, 150, "png"}, {40, 90, "jpg"}, {100, 100, "bmp"}};
  bool trigger = false;
  auto p = page();
  for (const auto& s : sources) {
    SCOPED_TRACE(s.format);
    answer_ = picture(s.width, s.height, s.format);
    p->picture_mode().button(2)->click();
    EXPECT_EQ(user("tq.privacy.image.show"), "2");
    trigger = !trigger;
    EXPECT_EQ(user("tq.privacy.trigger"), trigger ? "true" : "false");
    const imaging::image_t saved = imaging::read_png(target.toStdString());
    EXPECT_EQ(saved.width(), identity_page_t::picture_side);
    EXPECT_EQ(saved.height(), identity_page_t::picture_side);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(26);
    EXPECT_TRUE(head.startsWith("\x89PNG"));
    EXPECT_EQ(static_cast<uint8_t>(head[25]), 2u);  // colour type RGB, no alpha
    EXPECT_FALSE(p->picture_view()->pixmap().isNull());
  }
  // Choose, then cancel: the mode and the picture stay.
  answer_.clear();
  p->choose_button()->click();
  EXPECT_EQ(user("tq.privacy.image.show"), "2");
  EXPECT_TRUE(QFile::exists(target));
  // An unreadable file leaves the previous picture and mode 2.
  const QByteArray before = [&] {
    QFile f(target);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  answer_ = QString::fromStdString(root_.home()) + QStringLiteral("/broken.png");
  QFile broken(answer_);
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture");
  broken.close();
  p->choose_button()->click();
  QFile after(target);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before);
  EXPECT_EQ(user("tq.privacy.image.show"), "2");
  EXPECT_EQ(user("tq.privacy.trigger"), trigger ? "true" : "false");
}

TEST_F(identity_page_test, cancelling_the_custom_radio_restores_the_earlier_mode) {
  auto p = page();
  EXPECT_EQ(on(p->picture_mode()), 1);
  EXPECT_FALSE(p->choose_button()->isEnabled());
  p->picture_mode().button(2)->click();
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(user("tq.privacy.image.show"), "1");
  EXPECT_EQ(on(p->picture_mode()), 1);
  p->picture_mode().button(0)->click();
  EXPECT_EQ(user("tq.privacy.image.show"), "0");
  EXPECT_FALSE(p->picture_view()->pixmap().isNull());
  policy("tq.privacy.image.show", "2");
  auto forced = page();
  for (uint32_t m : {0u, 1u, 2u}) EXPECT_FALSE(forced->picture_mode().button(m)->isEnabled());
  EXPECT_TRUE(forced->choose_button()->isEnabled());
}

TEST_F(identity_page_test, desk_preview_modes_and_the_build_switch) {
  auto p = page();
  EXPECT_EQ(on(p->preview_mode()), 1);
  EXPECT_EQ(p->preview_view()->pixmap().width(), 16);
  p->preview_mode().button(0)->click();
  EXPECT_EQ(user("tq.privacy.bkgnd.show"), "0");
  EXPECT_TRUE(p->preview_view()->pixmap().isNull());
  p->preview_mode().button(2)->click();
  EXPECT_EQ(user("tq.privacy.bkgnd.show"), "2");
  p->show();
  testing::keep_snapshot(*p, "settings_identity");
  policy("tq.privacy.bkgnd.show", "1");
  EXPECT_FALSE(page()->preview_mode().button(2)->isEnabled());
  system("tq.features.accept", "false");
  auto hidden = page();
  EXPECT_TRUE(hidden->preview_box()->isHidden());
}

}  // namespace
}  // namespace ui
