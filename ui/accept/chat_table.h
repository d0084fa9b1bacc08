#pragma once
// The chat as a list of bubbles, shared by the session window and the
// accept window: the local user's lines, the peer's and the status lines,
// the sender and time shown once per run of lines of one side within one
// minute. Row heights are kept per message and forgotten when the lines
// come from another chat or the width changes.

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "channels/chat/chat_session.h"

namespace ui {

enum chat_user_t : std::int32_t { chat_local = 0, chat_remote = 1, chat_system = 2 };

struct chat_line_t {
  QString name;
  QString message;
  QString date;  // as shown, "HH:MM"
  std::int32_t user_type = chat_local;
  bool details_hidden = false;
  // Names the message for the height cache (the record, or a counter).
  std::uintptr_t key = 0;
};

// The accept window's lines, straight from an acceptor's chat records.
std::vector<chat_line_t> chat_lines_of(
    const std::vector<std::unique_ptr<app::chat_message_t>>& records);
// The session window's: `line` appended, its details hidden when it
// repeats the last line's side and minute.
void append_chat_line(std::vector<chat_line_t>& lines, chat_line_t line);

// The table above a field and its send button, both sending with `send`;
// laid out in `pane`, which owns them.
void lay_out_chat_pane(QWidget* pane, QWidget* table, QLineEdit* field, QPushButton* send_button,
                       const std::function<void()>& send);

class chat_table_t : public QListWidget {
 public:
  // Bubble text widths: 194 in the session window, 164 in the accept window.
  explicit chat_table_t(int text_width, QWidget* parent = nullptr);

  // `other_chat`: the lines belong to another chat than before.
  void set_lines(std::vector<chat_line_t> lines, bool other_chat);
  const std::vector<chat_line_t>& lines() const { return lines_; }
  void scroll_to_end();

  int row_height(int row);
  std::size_t cached_heights() const { return heights_.size(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  QWidget* make_cell(const chat_line_t& line);
  // The width of a bubble's text at the table's width.
  int bubble_width() const;
  void size_bubble(QLabel& text) const;

  int text_width_;
  std::vector<chat_line_t> lines_;
  std::map<std::uintptr_t, int> heights_;
  int last_width_ = -1;
};

// "<n> lines, the last the peer's" (or "yours", "a status line"); the
// texts themselves never reach a log.
std::string chat_summary(const chat_table_t& table);

}  // namespace ui
