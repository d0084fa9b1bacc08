#include "ui/settings/audio_page.h"

#include <QVBoxLayout>

#include "config/store/config_location.h"
#include "ui/settings/setting_access.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr char k_transmit[] = "tq.audio.transmit_mode";
constexpr char k_playback[] = "tq.audio.playback_mode";
}  // namespace

audio_page_t::audio_page_t(const settings_context_t& context, const page_row_t& row)
    : table_page_t(context, row) {
  setObjectName(QString::fromLatin1(row.id));
}

void audio_page_t::build() {
  app::i_ui_texts_t& texts = *context().texts;
  const client_config_t config(context().provider);
  auto* layout = new QVBoxLayout(this);
  transmission_box_ = new QGroupBox(ui_text(texts, "tq.cfg.audio.transmission"), this);
  transmission_ = new QCheckBox(ui_text(texts, "tq.cfg.audio.transmission.active"));
  (new QVBoxLayout(transmission_box_))->addWidget(transmission_);
  output_box_ = new QGroupBox(ui_text(texts, "tq.cfg.audio.output"), this);
  output_ = new QCheckBox(ui_text(texts, "tq.cfg.audio.output.active"));
  (new QVBoxLayout(output_box_))->addWidget(output_);
  layout->addWidget(transmission_box_);
  layout->addWidget(output_box_);
  layout->addStretch(1);
  // A hidden box takes no room in the layout, so the other one moves up.
  if (!config.allows(client_feature_t::outgoing_connections)) output_box_->hide();
  if (!config.allows(client_feature_t::incoming_connections)) transmission_box_->hide();
  connect(transmission_, &QCheckBox::clicked, this, [this](bool on) {
    write_flag(context().provider, config::config_location_system, k_transmit, on);
    configure();
  });
  connect(output_, &QCheckBox::clicked, this, [this](bool on) {
    write_flag(context().provider, config::config_location_system, k_playback, on);
    configure();
  });
  configure();
}

void audio_page_t::configure() {
  const setting_read_t<bool> transmit = read_flag(context().provider, k_transmit);
  transmission_->setChecked(transmit.value);
  transmission_->setEnabled(!transmit.forced);
  setting_t<uint32_t> playback(context().provider, config::config_location_none, k_playback);
  const setting_read_t<uint32_t> shown = playback.read();
  output_->setChecked(shown.value == 1);
  output_->setEnabled(!shown.forced);
}

}  // namespace ui
