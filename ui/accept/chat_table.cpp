/*
 * Turns chat records into display lines and shows each as a cell widget in a list, with row
 * heights measured here from the font. Lines come from chat_lines_of() or append_chat_line(),
 * set_lines() stores them, and rebuild() makes an item and a cell for each. The height cache is
 * shared by rebuild() and resizeEvent(), and its entries hold for one width only, so it has to be
 * emptied before heights are asked for again.
 */
#include "ui/accept/chat_table.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ui {
namespace {

// The kind is tested before the flag, so a status record with flag 1 is still a system line. For
// text, flag 1 means the peer and every other value the local user.
std::int32_t user_type_of(const app::chat_message_t& record) {
  if (record.kind != app::chat_text) return chat_system;
  return record.flag == 1 ? chat_remote : chat_local;
}

QString utf8(const base::string_t& text) { return QString::fromUtf8(text.c_str()); }

const char* bubble_colour(std::int32_t type) { return type == chat_local ? "#d8ecff" : "#ececec"; }

}  // namespace

// Each record is compared only with the one just before it, so a status line breaks a run: local,
// status, local at 10:01 shows the time on both local lines.
std::vector<chat_line_t> chat_lines_of(
    const std::vector<std::unique_ptr<app::chat_message_t>>& records) {
  std::vector<chat_line_t> out;
  out.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const app::chat_message_t& record = *records[i];
    chat_line_t line;
    line.name = utf8(record.sender);
    line.message = utf8(record.text);
    line.date = utf8(record.time);
    line.user_type = user_type_of(record);
    // The record's address stays the same when lines are added in front of it, so its cached
    // height is still found although its row number has changed.
    line.key = reinterpret_cast<std::uintptr_t>(records[i].get());
    if (i > 0) {
      const app::chat_message_t& previous = *records[i - 1];
      line.details_hidden = user_type_of(previous) == line.user_type &&
                            base::string_t::equals_text(previous.time.c_str(), record.time);
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Overwrites whatever details_hidden the caller set; the first line keeps its header. The key is
// the caller's to fill in: lines left at 0 would share one cached height.
void append_chat_line(std::vector<chat_line_t>& lines, chat_line_t line) {
  line.details_hidden =
      !lines.empty() && lines.back().user_type == line.user_type && lines.back().date == line.date;
  lines.push_back(std::move(line));
}

// Both connections use the pane as context, so they end with it, and each keeps its own copy of
// `send`. The layout makes the pane the parent of the widgets.
void lay_out_chat_pane(QWidget* pane, QWidget* table, QLineEdit* field, QPushButton* send_button,
                       const std::function<void()>& send) {
  QObject::connect(field, &QLineEdit::returnPressed, pane, send);
  QObject::connect(send_button, &QPushButton::clicked, pane, send);
  auto* entry = new QHBoxLayout;
  entry->addWidget(field, 1);
  entry->addWidget(send_button);
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(table, 1);
  layout->addLayout(entry);
}

chat_table_t::chat_table_t(int text_width, QWidget* parent)
    : QListWidget(parent), text_width_(text_width) {
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  // By pixel, so that a bubble taller than the table can be scrolled through.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
}

// The cache is emptied before rebuild(), which asks row_height() for every line at once.
void chat_table_t::set_lines(std::vector<chat_line_t> lines, bool other_chat) {
  if (other_chat) heights_.clear();
  lines_ = std::move(lines);
  rebuild();
}

void chat_table_t::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  // A change of height alone wraps nothing differently, so the cached heights stay good.
  if (event->size().width() == last_width_) return;
  last_width_ = event->size().width();
  heights_.clear();
  // The cells stay (no widgets made inside the resize): their heights and
  // their bubbles' widths follow the new width.
  for (int row = 0; row < count(); ++row) {
    item(row)->setSizeHint(QSize(10, row_height(row)));
    QWidget* cell = itemWidget(item(row));
    QLabel* text = cell ? cell->findChild<QLabel*>(QStringLiteral("text")) : nullptr;
    // Only bubbles wrap; status labels keep their natural size.
    if (text != nullptr && text->wordWrap()) size_bubble(*text);
  }
}

// The style sheet's 3px padding on both sides takes 6 of the 8 extra pixels.
void chat_table_t::size_bubble(QLabel& text) const {
  // The whole text, wrapped at the bubble's width: an aligned label gets
  // its plain size hint from the cell's layout, which cuts wrapped lines.
  text.setFixedWidth(bubble_width() + 8);
  // With its style sheet's padding applied, not before.
  text.ensurePolished();
  text.setMinimumHeight(text.heightForWidth(text.width()));
}

// Before the first resize event the widget's own width is used. With a text width of 164, a table
// 300 wide gives 164, one 120 wide gives 80, and one 60 wide stops at 40.
int chat_table_t::bubble_width() const {
  const int shown = last_width_ > 0 ? last_width_ : width();
  return std::min(text_width_, std::max(40, shown - 40));
}

// Measured once per key, then read from the cache; a row out of range gives 0 and is not cached. A
// text 32 high makes a row of 32 + 1 + 30 + 10 = 73 with its header, or 58 without.
int chat_table_t::row_height(int row) {
  if (row < 0 || row >= static_cast<int>(lines_.size())) return 0;
  const chat_line_t& line = lines_[static_cast<std::size_t>(row)];
  auto cached = heights_.find(line.key);
  if (cached != heights_.end()) return cached->second;
  int height = 20;
  if (line.user_type != chat_system) {
    const int width = bubble_width();
    const QRect bounds = QFontMetrics(font()).boundingRect(QRect(0, 0, width, 100000),
                                                           Qt::TextWordWrap, line.message);
    // The bubble's padding and the cell's margins come on top.
    height = bounds.height() + 1 + (line.details_hidden ? 15 : 30) + 10;
  }
  heights_[line.key] = height;
  return height;
}

// The cell has no parent yet; setItemWidget() in rebuild() takes it over. The bubble's object name
// "text" is what resizeEvent() searches for.
QWidget* chat_table_t::make_cell(const chat_line_t& line) {
  auto* cell = new QWidget;
  auto* column = new QVBoxLayout;
  column->setContentsMargins(6, 2, 6, 2);
  column->setSpacing(1);
  if (line.user_type == chat_system) {
    auto* text = new QLabel(line.message);
    text->setObjectName(QStringLiteral("text"));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: #808080;"));
    column->addWidget(text);
    cell->setLayout(column);
    return cell;
  }
  auto* header = new QLabel;
  header->setObjectName(QStringLiteral("header"));
  // The header is rich text for the bold name, so name and date are escaped. The message below is
  // plain text and shows any markup as typed.
  header->setTextFormat(Qt::RichText);
  if (line.user_type == chat_remote) {
    header->setText(QStringLiteral("<span style=\"font-weight:bold\">%1</span> %2")
                        .arg(line.name.toHtmlEscaped(), line.date.toHtmlEscaped()));
  } else {
    header->setText(line.date.toHtmlEscaped());
  }
  header->setVisible(!line.details_hidden);
  auto* text = new QLabel(line.message);
  text->setObjectName(QStringLiteral("text"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setStyleSheet(
      QStringLiteral("background: %1; color: black; border-radius: 5px; padding: 3px;")
          .arg(QLatin1String(bubble_colour(line.user_type))));
  size_bubble(*text);
  const Qt::Alignment side = line.user_type == chat_local ? Qt::AlignRight : Qt::AlignLeft;
  column->addWidget(header, 0, side);
  column->addWidget(text, 0, side);
  // A cell taller than its bubble leaves the room below it.
  column->addStretch(1);
  cell->setLayout(column);
  return cell;
}

// clear() also removes the old cells. Building an item with the list as parent appends it, so item
// row and line index agree.
void chat_table_t::rebuild() {
  clear();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    auto* item = new QListWidgetItem(this);
    item->setFlags(Qt::ItemIsEnabled);
    item->setSizeHint(QSize(10, row_height(static_cast<int>(i))));
    setItemWidget(item, make_cell(lines_[i]));
  }
}

void chat_table_t::scroll_to_end() {
  if (count() > 0) scrollToItem(item(count() - 1));
}

// An empty table gives just "0 lines", as there is no last line to describe.
std::string chat_summary(const chat_table_t& table) {
  const std::vector<chat_line_t>& lines = table.lines();
  std::string out = std::to_string(lines.size()) + " lines";
  if (lines.empty()) return out;
  switch (lines.back().user_type) {
    case chat_remote:
      return out + ", the last the peer's";
    case chat_local:
      return out + ", the last yours";
    default:
      return out + ", the last a status line";
  }
}

}  // namespace ui
