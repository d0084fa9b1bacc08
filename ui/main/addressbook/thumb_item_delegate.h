#pragma once
// One peer drawn as an item of a list view: a big or small tile (icon mode)
// or a list row with connect, file-transfer, VPN and chat-history buttons.
// A tile shows the peer's thumbnail or the colour code of its client id,
// name and address, the online dot, the favourite star, the discovered
// user and computer, and in the address-book style the tag chips in its
// top-right corner instead of the star. Renaming edits the name in place.
// Works over any model that is an i_address_data_source_t. Main thread.

#include <QAbstractItemView>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/main/addressbook/roster_objects.h"

namespace config {
class config_provider_t;
}  // namespace config

namespace app {
class i_ui_texts_t;
}  // namespace app

namespace ui {

enum class thumb_form_t { big, small, list };

// What the item's gestures ask for, with the item's index.
struct thumb_hooks_t {
  std::function<void(const QModelIndex&)> double_click;
  std::function<void(const QModelIndex&, const QPoint& global)> right_click;
  // The star, after the item was made current.
  std::function<void(const QModelIndex&)> toggle_favorite;
  // 125 desktop, 10 file transfer, 200 VPN.
  std::function<void(const QModelIndex&, int session_type)> connect;
  std::function<void(const QModelIndex&)> open_chat_history;
  std::function<void(const QModelIndex&, const QString& name)> renamed;
  // Whether a chat log exists for the client id; none: never.
  std::function<bool(std::uint32_t client_id)> has_chat_history;
};

// The item's text: the name and the address, or for an entry without an
// own name the address and the grouped client id (alias set) or the
// grouped client id alone.
QStringList thumb_text_lines(const address_data_t& item);

// Tag chips stacked down from the top-right corner of an item of `view`
// size: each at most half the width; the stack ends once the next chip of
// the same height would not fit (the check runs after each chip).
std::vector<QRect> tag_chip_frames(QSize view, const std::vector<QSize>& fitted);
// " name " of the tag's last path part.
QString tag_chip_text(const roster_tag_name_t& tag);

class thumb_item_delegate_t : public QStyledItemDelegate {
 public:
  // Button order of a list row.
  enum button_t { button_connect, button_files, button_vpn, button_chat, button_count };

  thumb_item_delegate_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                        thumb_form_t form, QObject* parent = nullptr);

  thumb_form_t form() const { return form_; }
  void set_form(thumb_form_t form) { form_ = form; }
  // The item sits in the address-book window: chips, no star or menu.
  void set_address_book_style(bool on) { address_book_style_ = on; }
  bool address_book_style() const { return address_book_style_; }
  thumb_hooks_t& hooks() { return hooks_; }
  static QSize item_size(thumb_form_t form);
  // Sets a view's mode, grid and this delegate for the form.
  void install(QAbstractItemView& view);
  // Starts renaming the item in its view.
  static void rename(QAbstractItemView& view, const QModelIndex& index);

  // Where the parts of an item at `rect` are drawn.
  QRect star_rect(const QRect& rect) const;
  QRect button_rect(const QRect& rect, button_t button) const;
  // A list row's button state for `item`.
  bool button_visible(const address_data_t& item, button_t button) const;
  bool button_enabled(button_t button) const;
  QString button_tool_tip(button_t button) const;
  // Whether the star shows for the item (not on discovered machines).
  bool star_visible(const address_data_t& item) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  static const address_data_t* item_of(const QModelIndex& index);
  QRect picture_rect(const QRect& rect) const;
  QRect text_rect(const QRect& rect) const;
  void paint_picture(QPainter& p, const QRect& area, const address_data_t& item) const;
  void paint_chips(QPainter& p, const QRect& rect, const address_data_t& item) const;
  void paint_buttons(QPainter& p, const QRect& rect, const address_data_t& item) const;

  app::i_ui_texts_t& texts_;
  config::config_provider_t* settings_;
  thumb_form_t form_;
  bool address_book_style_ = false;
  thumb_hooks_t hooks_;
};

}  // namespace ui
