#include "ui/settings/display_page.h"

#include <QVBoxLayout>

#include "config/store/config_location.h"
#include "ui/settings/setting_access.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr char k_quality[] = "tq.image.quality_preset";
constexpr char k_cursor[] = "tq.image.show_remote_cursor_option";
constexpr char k_follow_cursor[] = "tq.image.follow_remote_cursor";
constexpr char k_follow_focus[] = "tq.image.follow_remote_focus";
constexpr char k_view_mode[] = "tq.image.viewmode";
constexpr char k_edge_scroll[] = "tq.image.edge_scroll";
constexpr char k_remember[] = "tq.session.remember_settings";
constexpr char k_lossless[] = "tq.image.quality_lossless";
constexpr int32_t k_where = config::config_location_user;
}  // namespace

display_page_t::display_page_t(const settings_context_t& context, const page_row_t& row)
    : table_page_t(context, row) {
  setObjectName(QString::fromLatin1(row.id));
}

void display_page_t::build() {
  app::i_ui_texts_t& texts = *context().texts;
  config::config_provider_t* provider = context().provider;
  auto* layout = new QVBoxLayout(this);
  auto box = [&](const char* key) {
    auto* made = new QGroupBox(ui_text(texts, key), this);
    layout->addWidget(made);
    return new QVBoxLayout(made);
  };
  // Each radio group writes the value of its button that is on.
  auto radios = [&](std::unique_ptr<choice_group_t>& group, QVBoxLayout* in, const char* key,
                    std::initializer_list<std::pair<const char*, uint32_t>> entries) {
    group = std::make_unique<choice_group_t>(this);
    for (const auto& [title, value] : entries) group->add(ui_text(texts, title), value, in);
    choice_group_t* g = group.get();
    connect(g->group(), &QButtonGroup::buttonClicked, this, [this, g, key, provider] {
      uint32_t value = 0;
      if (g->checked_value(value)) provider->set_uint32(k_where, key, value);
      update_settings();
    });
  };
  auto check = [&](QVBoxLayout* in, const char* title, std::function<void(bool)> write) {
    auto* made = new QCheckBox(ui_text(texts, title));
    in->addWidget(made);
    connect(made, &QCheckBox::clicked, this, [this, write](bool on) {
      write(on);
      update_settings();
    });
    return made;
  };
  radios(quality_, box("tq.cfg.video.qual"), k_quality,
         {{"tq.cfg.video.qual.best", 0},
          {"tq.cfg.video.qual.balanced", 1},
          {"tq.cfg.video.qual.fast", 2}});
  QVBoxLayout* helpers = box("tq.cfg.video.gizmo");
  radios(cursor_, helpers, k_cursor,
         {{"tq.cfg.video.fx.show_remote_cursor.enabled", 1},
          {"tq.cfg.video.fx.show_remote_cursor.disabled", 0},
          {"tq.cfg.video.fx.show_remote_cursor.auto", 2}});
  follow_cursor_ = check(helpers, "tq.cfg.video.fx.follow_remote_cursor", [provider](bool on) {
    setting_t<bool>(provider, k_where, k_follow_cursor).write(on);
  });
  follow_focus_ = check(helpers, "tq.cfg.video.fx.follow_remote_focus",
                        [provider](bool on) { write_flag(provider, k_where, k_follow_focus, on); });
  QVBoxLayout* view = box("tq.cfg.video.view");
  radios(view_mode_, view, k_view_mode,
         {{"tq.cfg.video.view.orig", 0},
          {"tq.cfg.video.view.shrink", 1},
          {"tq.cfg.video.view.stretch", 2}});
  edge_scroll_ = check(view, "tq.cfg.video.fx.edge_scroll", [provider](bool on) {
    setting_t<bool>(provider, k_where, k_edge_scroll).write(on);
  });
  QVBoxLayout* remember = box("tq.cfg.remember");
  auto* pair = new QButtonGroup(this);
  default_settings_ = new QRadioButton(ui_text(texts, "tq.cfg.default_session_settings"));
  remember_settings_ = new QRadioButton(ui_text(texts, "tq.cfg.remember_session_settings"));
  for (QRadioButton* button : {default_settings_, remember_settings_}) {
    pair->addButton(button);
    remember->addWidget(button);
  }
  connect(pair, &QButtonGroup::buttonClicked, this, [this, provider] {
    setting_t<bool>(provider, k_where, k_remember).write(remember_settings_->isChecked());
    update_settings();
  });
  layout->addStretch(1);
  update_settings();
  // Each load switches lossless quality off unless a policy holds it.
  setting_t<bool> lossless(provider, k_where, k_lossless);
  if (!lossless.read().forced) lossless.write(false);
}

void display_page_t::update_settings() {
  config::config_provider_t* provider = context().provider;
  auto number = [provider](const char* key) {
    return setting_t<uint32_t>(provider, config::config_location_none, key).read();
  };
  auto flag = [provider](const char* key) {
    return setting_t<bool>(provider, config::config_location_none, key).read();
  };
  const struct {
    choice_group_t* group;
    const char* key;
  } groups[] = {
      {quality_.get(), k_quality}, {cursor_.get(), k_cursor}, {view_mode_.get(), k_view_mode}};
  for (const auto& entry : groups) {
    const setting_read_t<uint32_t> read = number(entry.key);
    entry.group->show(read.value);
    entry.group->set_enabled(!read.forced);
  }
  const setting_read_t<uint32_t> focus = number(k_follow_focus);
  follow_focus_->setChecked(focus.value == 1);
  follow_focus_->setEnabled(!focus.forced);
  const struct {
    QCheckBox* box;
    const char* key;
  } checks[] = {{follow_cursor_, k_follow_cursor}, {edge_scroll_, k_edge_scroll}};
  for (const auto& entry : checks) {
    const setting_read_t<bool> read = flag(entry.key);
    entry.box->setChecked(read.value);
    entry.box->setEnabled(!read.forced);
  }
  const setting_read_t<bool> remember = flag(k_remember);
  remember_settings_->setChecked(remember.value);
  default_settings_->setChecked(!remember.value);
  remember_settings_->setEnabled(!remember.forced);
  default_settings_->setEnabled(!remember.forced);
}

}  // namespace ui
