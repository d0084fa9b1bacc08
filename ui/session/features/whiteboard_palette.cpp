/*
 * Shows a floating palette of drawing tools and keeps the chosen tool and colour in step with a
 * session. A click travels from the palette through a delegate callback to the panel, which keeps
 * the choice and passes it on if a session is set. In the other direction, update_tool and
 * update_button_colour only change how the buttons look. Qt may delete the palette with its parent
 * window and the colour dialog on closing, so the panel holds both by QPointer and tests them
 * before use.
 */
#include "ui/session/features/whiteboard_palette.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <array>
#include <string>

namespace ui {

namespace {

struct tool_row_t {
  const char* name;
  std::uint8_t value;
  const char* glyph;  // the button's face
};

// The row order is the button order. The name is the lookup key stored on each button, the value
// is the number the session receives.
constexpr std::array<tool_row_t, 12> tools = {{
    {"dt_none", 0, ""},
    {"dt_freehand", 1, "\u270E"},
    {"dt_line", 2, "\u2571"},
    {"dt_rect", 3, "\u25AD"},
    {"dt_filled_rect", 4, "\u25AC"},
    {"dt_circle", 5, "\u25CB"},
    {"dt_filled_circle", 6, "\u25CF"},
    {"dt_arrow", 7, "\u21E8"},
    {"dt_filled_arrow", 8, "\u27A1"},
    {"dt_erase", 9, "\u232B"},
    {"dt_clear_all", 10, "\u2327"},
    {"dt_pointer", 11, "\u2196"},
}};

// Scales a 0 to 1 channel and drops the fraction: 1.0 gives 255 at scale 255 and 128 at scale 128,
// while 0.5 at scale 255 gives 127.
std::uint8_t component(double value, double scale) {
  return static_cast<std::uint8_t>(static_cast<unsigned>(value * scale) & 0xFF);
}

}  // namespace

std::uint8_t whiteboard_palette_t::type_for_string(const QString& name) {
  for (const tool_row_t& row : tools) {
    if (name == QLatin1String(row.name)) return row.value;
  }
  return 0;
}

// The flags and the attribute keep the keyboard focus in the session's window while the palette
// opens and is clicked.
whiteboard_palette_t::whiteboard_palette_t(delegate_t delegate, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      delegate_(std::move(delegate)) {
  setObjectName(QStringLiteral("WhiteboardMenu"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(2);
  for (const tool_row_t& tool : tools) {
    if (tool.value == 0) continue;  // no button for "no tool"
    auto* button = new QToolButton(this);
    // This property marks a tool button: tool_buttons() finds it by that, and the colour and close
    // buttons go without it.
    button->setProperty("type", QString::fromLatin1(tool.name));
    button->setText(QString::fromUtf8(tool.glyph));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    connect(button, &QToolButton::clicked, this, [this, button] { tool_pressed(button); });
    row->addWidget(button);
  }
  colour_button_ = new QToolButton(this);
  colour_button_->setObjectName(QStringLiteral("colorButton"));
  colour_button_->setFixedSize(28, 28);
  colour_button_->setIconSize(QSize(18, 18));
  connect(colour_button_, &QToolButton::clicked, this, [this] {
    if (delegate_.colour_pressed) delegate_.colour_pressed();
  });
  row->addWidget(colour_button_);
  close_button_ = new QToolButton(this);
  close_button_->setObjectName(QStringLiteral("closeButton"));
  close_button_->setText(QStringLiteral("\u2715"));
  close_button_->setAutoRaise(true);
  close_button_->setFixedSize(28, 28);
  connect(close_button_, &QToolButton::clicked, this, [this] {
    if (delegate_.close_pressed) delegate_.close_pressed();
  });
  row->addWidget(close_button_);
}

QList<QAbstractButton*> whiteboard_palette_t::tool_buttons() const {
  QList<QAbstractButton*> out;
  for (QToolButton* button : findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (button->property("type").isValid()) out.push_back(button);
  }
  return out;
}

QAbstractButton* whiteboard_palette_t::colour_button() const { return colour_button_; }
QAbstractButton* whiteboard_palette_t::close_button() const { return close_button_; }

// setChecked() emits no clicked signal, so marking a tool here never calls the delegate. For 0
// every button goes off, since none carries that tool.
void whiteboard_palette_t::update_tool(std::uint8_t tool) {
  for (QAbstractButton* button : tool_buttons()) {
    button->setChecked(type_for_string(button->property("type").toString()) == tool);
  }
}

void whiteboard_palette_t::update_button_colour(const QColor& colour) {
  button_colour_ = colour;
  button_colour_.setAlphaF(1.0);
  QPixmap swatch(18, 18);
  swatch.fill(Qt::transparent);
  QPainter painter(&swatch);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
  painter.setBrush(button_colour_);
  painter.drawEllipse(QRectF(1, 1, 16, 16));
  // The painter must let go of the pixmap before the icon takes it.
  painter.end();
  colour_button_->setIcon(QIcon(swatch));
}

void whiteboard_palette_t::tool_pressed(QAbstractButton* button) {
  const QVariant type = button->property("type");
  if (!type.isValid()) return;
  const std::uint8_t tool = type_for_string(type.toString());
  // A click has already toggled the checkable button, so pressing the current tool again would
  // switch it off; this puts it back on.
  update_tool(tool);
  if (delegate_.tool_selected) delegate_.tool_selected(tool);
}

whiteboard_panel_t::whiteboard_panel_t(QWidget* anchor) : anchor_(anchor) {}

whiteboard_panel_t::~whiteboard_panel_t() {
  close_colour_picker();
  // The palette belongs to the anchor's window and could outlive the panel, while its callbacks
  // capture the panel's pointer, so it goes here.
  delete palette_.data();
}

// Red 255 with alpha 119 (0x77) gives 0x770000FF. Each channel is widened first because a byte
// would be promoted to a signed int, which an alpha of 128 or more shifted by 24 overflows.
std::uint32_t whiteboard_panel_t::colour_word() const {
  return std::uint32_t{red_} | std::uint32_t{green_} << 8 | std::uint32_t{blue_} << 16 |
         std::uint32_t{alpha_} << 24;
}

// The given alpha goes only to the session; the panel keeps stored_alpha. Green with alpha 128 is
// sent as 0x8000FF00, but colour_word() then returns 0x7700FF00, and so does the next opening send
// it.
void whiteboard_panel_t::set_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                    std::uint8_t a) {
  red_ = r;
  green_ = g;
  blue_ = b;
  alpha_ = stored_alpha;
  if (session_ != nullptr) {
    session_->set_whiteboard_colour(std::uint32_t{r} | std::uint32_t{g} << 8 |
                                    std::uint32_t{b} << 16 | std::uint32_t{a} << 24);
  }
}

void whiteboard_panel_t::show_whiteboard() {
  if (palette_) {
    palette_->raise();
    return;
  }
  if (!anchor_) return;
  whiteboard_palette_t::delegate_t delegate;
  delegate.tool_selected = [this](std::uint8_t tool) { tool_selected(tool); };
  delegate.colour_pressed = [this] { colour_pressed(); };
  delegate.close_pressed = [this] { close_whiteboard(); };
  palette_ = new whiteboard_palette_t(std::move(delegate), anchor_->window());
  palette_->update_button_colour(QColor(red_, green_, blue_, alpha_));
  palette_->update_tool(draw_type_);
  set_colour(red_, green_, blue_, alpha_);
  if (session_ != nullptr) session_->set_whiteboard_tool(draw_type_);
  // Sized before placing, because place() subtracts the palette's width.
  palette_->adjustSize();
  place();
  palette_->show();
  log_places();
}

void whiteboard_panel_t::log_places() {
  std::string places;
  const auto add = [&](const QString& name, const QAbstractButton* button) {
    if (button == nullptr) return;
    const QPoint at = button->mapToGlobal(button->rect().center());
    places +=
        " " + name.toStdString() + "=" + std::to_string(at.x()) + "," + std::to_string(at.y());
  };
  for (const QAbstractButton* button : palette_->tool_buttons())
    add(button->property("type").toString(), button);
  add(QStringLiteral("colour"), palette_->colour_button());
  add(QStringLiteral("close"), palette_->close_button());
  logger_.info("The whiteboard palette shows:%s", places.c_str());
}

// The palette is a window of its own and moves in screen coordinates: with the anchor's top-right
// corner at (1100, 50) and a palette 400 wide, its left edge goes to 700.
void whiteboard_panel_t::place() {
  if (!palette_ || !anchor_) return;
  const QPoint corner = anchor_->mapToGlobal(QPoint(anchor_->width(), 0));
  palette_->move(corner.x() - palette_->width(), corner.y());
}

void whiteboard_panel_t::set_over_remote_screen(bool on) {
  if (!palette_ || palette_->isVisible() == on) return;
  if (!on) {
    palette_->hide();
    return;
  }
  // The anchor may have moved while the palette was hidden, so the place is worked out again.
  place();
  palette_->show();
  palette_->raise();
}

void whiteboard_panel_t::tool_selected(std::uint8_t tool) {
  draw_type_ = tool;
  if (session_ != nullptr) session_->set_whiteboard_tool(tool);
}

// Only the buttons follow; nothing is sent, so the session's own report does not echo back to it.
void whiteboard_panel_t::on_tool_updated(std::uint8_t tool) {
  if (palette_) palette_->update_tool(tool);
}

void whiteboard_panel_t::colour_pressed() {
  if (!dialog_) {
    dialog_ = new QColorDialog(QColor(red_, green_, blue_), anchor_ ? anchor_->window() : nullptr);
    dialog_->setOption(QColorDialog::ShowAlphaChannel);
    dialog_->setOption(QColorDialog::NoButtons);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    // Without OK and Cancel buttons, each change in the dialog applies at once. Connected last, so
    // the setup above sends no colour.
    QObject::connect(dialog_, &QColorDialog::currentColorChanged, dialog_,
                     [this](const QColor& colour) { colour_changed(colour); });
  }
  dialog_->show();
  dialog_->raise();
}

void whiteboard_panel_t::colour_changed(const QColor& colour) {
  // An opaque colour reaches the session with alpha 128: strokes stay
  // see-through.
  set_colour(component(colour.redF(), 255), component(colour.greenF(), 255),
             component(colour.blueF(), 255), component(colour.alphaF(), 128));
  if (palette_) palette_->update_button_colour(colour);
}

void whiteboard_panel_t::close_colour_picker() {
  if (dialog_) dialog_->close();
}

void whiteboard_panel_t::close_whiteboard() {
  if (!palette_) return;
  if (session_ != nullptr) {
    session_->set_whiteboard_tool(10);  // the peer's drawings go
    session_->set_whiteboard_tool(11);
  }
  close_colour_picker();
  // Usually runs inside the close button's click, called through the palette's own delegate.
  // Deleting it here would destroy the sender and the running callback, so deletion waits for the
  // event loop, while clearing palette_ first makes shown() false at once. draw_type_ stays, so
  // reopening restores the tool.
  whiteboard_palette_t* palette = palette_;
  palette_ = nullptr;
  palette->hide();
  palette->deleteLater();
}

}  // namespace ui
