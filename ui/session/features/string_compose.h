#pragma once
// The compose field of layouts whose characters come from an input method
// (Korean, Japanese, Chinese): the input method composes into a small field
// over the remote view, and each piece of text the field receives goes to
// the peer as text. Keys not meant for composition (function keys, keys
// with Control, Alt or Super, keys outside the character block) take the
// remote view's way to the peer as key events. Keys are X key codes.

#include <QKeyEvent>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <set>

namespace ui {

// The layout numbers that compose through an input method: "ko", "ja",
// "zh", "zh_cl".
inline constexpr std::uint32_t layout_korean = 83;
bool layout_needs_compose(std::uint32_t layout);

class string_compose_field_t final : public QLineEdit {
 public:
  explicit string_compose_field_t(QWidget* parent = nullptr);
  // What the input method composes now, not yet committed.
  const QString& preedit() const { return preedit_; }
  // Drops what the input method composes, unsent.
  void drop_composition();
  std::function<void()> composition_changed;

 protected:
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  QString preedit_;
};

class string_compose_t final : public QWidget {
 public:
  enum result_t : std::uint32_t {
    drop = 0,
    // The application delivers the event (to the field); nothing goes out.
    local = 1,
    // The event goes to the peer as a key and not to the application.
    forward = 2,
  };
  using compose_sink_t = std::function<void(const QString& text)>;

  // Placed over `parent`'s bottom centre.
  explicit string_compose_t(QWidget* parent = nullptr);

  void set_sink(compose_sink_t sink) { sink_ = std::move(sink); }
  void set_layout(std::uint32_t layout) { layout_ = layout; }
  std::uint32_t layout() const { return layout_; }
  string_compose_field_t& field() { return *field_; }

  result_t process_event(const QKeyEvent& event);
  bool is_korean() const { return layout_ == layout_korean; }
  bool is_editing() const;
  bool shown() const { return shown_; }
  void start_editor();
  void end_editor();
  void end_editor_if_needed();
  // Fits the field to its text; an empty one closes.
  void resize_editor();
  // Fits it, empty or not.
  void fit_editor();
  // Keeps the field at the bottom centre of the parent.
  void place();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void text_changed();
  void after_text_change();

  compose_sink_t sink_;
  string_compose_field_t* field_;
  std::uint32_t layout_ = 0;
  bool skip_transfer_ = false;
  qsizetype current_length_ = 0;
  bool shown_ = false;
};

}  // namespace ui
