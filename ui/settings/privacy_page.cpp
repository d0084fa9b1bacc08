#include "ui/settings/privacy_page.h"

#include <QColorDialog>
#include <QColorSpace>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "base/strings/color.h"
#include "config/store/config_location.h"
#include "ui/settings/setting_access.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr char k_mode[] = "tq.privacy.screen_frame.mode";
constexpr char k_width[] = "tq.privacy.screen_frame.width";
constexpr char k_colour[] = "tq.privacy.screen_frame.color.watched";
constexpr int32_t k_where = config::config_location_user;

// The integer a text starts with, as strtol reads it; 0 without one.
int leading_integer(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  const long value = std::strtol(bytes.constData(), nullptr, 10);
  if (value > 1000000) return 1000000;
  if (value < -1000000) return -1000000;
  return static_cast<int>(value);
}
}  // namespace

privacy_page_t::privacy_page_t(const settings_context_t& context, const page_row_t& row)
    : table_page_t(context, row) {
  setObjectName(QString::fromLatin1(row.id));
  pick_colour = [](QWidget* parent, const QColor& current) {
    return QColorDialog::getColor(current, parent, QString(), QColorDialog::ShowAlphaChannel);
  };
}

void privacy_page_t::build() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox(ui_text(texts, "tq.cfg.priv.screen_frame"), this);
  auto* box_layout = new QVBoxLayout(box);
  auto* top = new QHBoxLayout;
  enabled_ = new QCheckBox(ui_text(texts, "tq.cfg.priv.screen_frame.enable"));
  colour_button_ = new QPushButton;
  colour_button_->setFixedSize(44, 22);
  top->addWidget(enabled_);
  top->addStretch(1);
  top->addWidget(colour_button_);
  box_layout->addLayout(top);
  auto* width_row = new QHBoxLayout;
  width_slider_ = new QSlider(Qt::Horizontal);
  width_slider_->setRange(min_width, max_width);
  width_field_ = new QLineEdit;
  width_field_->setMaximumWidth(50);
  width_row->addWidget(new QLabel(ui_text(texts, "tq.cfg.priv.screen_frame.width")));
  width_row->addWidget(width_slider_, 1);
  width_row->addWidget(width_field_);
  box_layout->addLayout(width_row);
  layout->addWidget(box);
  layout->addStretch(1);

  connect(enabled_, &QCheckBox::clicked, this,
          [this](bool on) { write_flag(context().provider, k_where, k_mode, on); });
  // The page's own settings of the slider are made with its signals blocked.
  connect(width_slider_, &QSlider::valueChanged, this, [this](int value) { write_width(value); });
  connect(width_field_, &QLineEdit::editingFinished, this, [this] {
    const int width = std::clamp(leading_integer(width_field_->text()), width_slider_->minimum(),
                                 width_slider_->maximum());
    write_width(width);
  });
  connect(colour_button_, &QPushButton::clicked, this, [this] {
    const QColor picked = pick_colour(this, colour_);
    if (picked.isValid()) colour_changed(picked);
  });
  refresh();
}

void privacy_page_t::showEvent(QShowEvent* event) {
  table_page_t::showEvent(event);
  if (is_loaded()) refresh();
}

void privacy_page_t::refresh() {
  config::config_provider_t* provider = context().provider;
  const setting_read_t<uint32_t> mode =
      setting_t<uint32_t>(provider, config::config_location_none, k_mode).read();
  const setting_read_t<uint32_t> width =
      setting_t<uint32_t>(provider, config::config_location_none, k_width).read();
  const setting_read_t<base::color_t> colour =
      setting_t<base::color_t>(provider, config::config_location_none, k_colour).read();
  enabled_->setChecked(mode.value == 1);
  enabled_->setEnabled(!mode.forced);
  width_field_->setText(QString::number(width.value));
  {
    const QSignalBlocker quiet(width_slider_);
    width_slider_->setValue(static_cast<int>(std::min<uint32_t>(width.value, 1000)));
  }
  width_field_->setEnabled(!width.forced);
  width_slider_->setEnabled(!width.forced);
  colour_button_->setEnabled(!colour.forced);
  show_colour(QColor(colour.value.r, colour.value.g, colour.value.b, colour.value.a));
}

void privacy_page_t::write_width(int width) {
  width_field_->setText(QString::number(width));
  {
    const QSignalBlocker quiet(width_slider_);
    width_slider_->setValue(width);
  }
  context().provider->set_uint32(k_where, k_width, static_cast<uint32_t>(width));
}

void privacy_page_t::colour_changed(const QColor& picked) {
  // Stored by its sRGB components, each truncated, not rounded.
  const QColor srgb = picked.toRgb();
  auto byte = [](float component) {
    return static_cast<uint8_t>(std::clamp(component, 0.0f, 1.0f) * 255.0f);
  };
  const base::color_t colour(byte(srgb.redF()), byte(srgb.greenF()), byte(srgb.blueF()),
                             byte(srgb.alphaF()));
  setting_t<base::color_t>(context().provider, k_where, k_colour).write(colour);
  show_colour(srgb);
}

void privacy_page_t::show_colour(const QColor& colour) {
  colour_ = colour;
  colour_button_->setStyleSheet(
      QStringLiteral("background-color: %1;").arg(colour.name(QColor::HexArgb)));
}

}  // namespace ui
