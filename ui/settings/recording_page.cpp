#include "ui/settings/recording_page.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QVBoxLayout>

#include "config/locations/data_locations.h"
#include "config/store/config_location.h"
#include "ui/settings/setting_access.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr char k_incoming[] = "tq.recording.auto_start.incoming";
constexpr char k_outgoing[] = "tq.recording.auto_start.outgoing";
constexpr char k_path_cfg[] = "tq.recording.path_cfg";
constexpr char k_path[] = "tq.recording.path";
constexpr int32_t k_where = config::config_location_user;
}  // namespace

recording_page_t::recording_page_t(const settings_context_t& context, const page_row_t& row)
    : table_page_t(context, row) {
  setObjectName(QString::fromLatin1(row.id));
  chooser = folder_prompt_chooser(ui_text(*context.texts, "tq.dlg.ok"));
}

void recording_page_t::build() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* layout = new QVBoxLayout(this);
  auto* sessions = new QGroupBox(ui_text(texts, "tq.cfg.recording.title"), this);
  auto* sessions_layout = new QVBoxLayout(sessions);
  autostart_incoming_ = new QCheckBox(ui_text(texts, "tq.cfg.recording.incoming"));
  autostart_outgoing_ = new QCheckBox(ui_text(texts, "tq.cfg.recording.outgoing"));
  sessions_layout->addWidget(autostart_incoming_);
  sessions_layout->addWidget(autostart_outgoing_);
  auto* folder = new QGroupBox(ui_text(texts, "tq.cfg.recording.path"), this);
  auto* folder_layout = new QVBoxLayout(folder);
  default_path_ = new QRadioButton(ui_text(texts, "tq.cfg.recording.path.auto"));
  custom_path_ = new QRadioButton(ui_text(texts, "tq.cfg.recording.path.user"));
  choose_ = new QPushButton(ui_text(texts, "tq.cfg.recording.path.button"));
  path_link_ = new QPushButton;
  path_link_->setFlat(true);
  QFont underlined = path_link_->font();
  underlined.setUnderline(true);
  path_link_->setFont(underlined);
  auto* radios = new QButtonGroup(this);
  radios->addButton(default_path_);
  radios->addButton(custom_path_);
  for (QWidget* widget : {static_cast<QWidget*>(default_path_), static_cast<QWidget*>(custom_path_),
                          static_cast<QWidget*>(choose_), static_cast<QWidget*>(path_link_)}) {
    folder_layout->addWidget(widget);
  }
  layout->addWidget(sessions);
  layout->addWidget(folder);
  layout->addStretch(1);

  connect(autostart_incoming_, &QCheckBox::clicked, this,
          [this](bool on) { write_flag(context().provider, k_where, k_incoming, on); });
  connect(autostart_outgoing_, &QCheckBox::clicked, this,
          [this](bool on) { write_flag(context().provider, k_where, k_outgoing, on); });
  connect(default_path_, &QRadioButton::clicked, this, [this] {
    context().provider->set_uint32(k_where, k_path_cfg, 1);
    update_path();
  });
  connect(custom_path_, &QRadioButton::clicked, this, [this] {
    context().provider->set_uint32(k_where, k_path_cfg, 2);
    open_folder(custom_path_);
  });
  connect(choose_, &QPushButton::clicked, this, [this] { open_folder(choose_); });
  connect(path_link_, &QPushButton::clicked, this, [this] { open_folder(path_link_); });
  check_state();
}

void recording_page_t::showEvent(QShowEvent* event) {
  table_page_t::showEvent(event);
  // Shown again, the page shows what is stored now.
  if (is_loaded()) check_state();
}

void recording_page_t::update_locked_state() {
  if (is_loaded()) check_state();
}

void recording_page_t::check_state() {
  const client_config_t config(context().provider);
  const setting_read_t<bool> incoming = read_flag(context().provider, k_incoming);
  const setting_read_t<bool> outgoing = read_flag(context().provider, k_outgoing);
  autostart_incoming_->setChecked(incoming.value);
  autostart_outgoing_->setChecked(outgoing.value);
  autostart_incoming_->setVisible(config.allows(client_feature_t::incoming_connections));
  autostart_outgoing_->setVisible(config.allows(client_feature_t::outgoing_connections));
  autostart_incoming_->setEnabled(!incoming.forced);
  autostart_outgoing_->setEnabled(!outgoing.forced);
  update_path();
}

void recording_page_t::update_path() {
  config::config_provider_t* provider = context().provider;
  const setting_read_t<uint32_t> mode =
      setting_t<uint32_t>(provider, config::config_location_none, k_path_cfg).read();
  const setting_read_t<base::string_t> path =
      setting_t<base::string_t>(provider, config::config_location_none, k_path).read();
  const bool custom = mode.value == 2;
  const bool neither_forced = !mode.forced && !path.forced;
  default_path_->setChecked(!custom);
  custom_path_->setChecked(custom);
  path_link_->setText(custom ? qtext(path.value) : qtext(app::data_locations::recordings_dir()));
  default_path_->setEnabled(!mode.forced);
  custom_path_->setEnabled(neither_forced);
  path_link_->setEnabled(neither_forced);
  choose_->setEnabled(custom && neither_forced);
}

void recording_page_t::open_folder(QWidget* sender) {
  config::config_provider_t* provider = context().provider;
  QString start;
  if (sender == path_link_) {
    start = path_link_->text();
  } else if (sender == choose_) {
    start = qtext(app::data_locations::desktop_path());
  }
  const bool folders = sender != path_link_;
  const QString chosen = chooser(this, start, folders, QStringLiteral("korvane"));
  if (chosen.isEmpty()) {
    // Browsing the recordings and cancelling keeps the chosen folder.
    if (sender != path_link_) provider->set_uint32(k_where, k_path_cfg, 1);
  } else if (QFileInfo(chosen).isDir()) {
    setting_t<base::string_t>(provider, k_where, k_path).write(store_text(chosen));
  } else if (QFileInfo(chosen).isFile() && context().play_recording) {
    context().play_recording(chosen.toStdString());
  }
  update_path();
}

}  // namespace ui
