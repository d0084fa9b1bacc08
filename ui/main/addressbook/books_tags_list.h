#pragma once
// The address-book window's left pane: an outline with two groups, the
// address books and the tags of the current book as a tree. It reports
// what the user chose, asks for new, renamed and deleted books and tags,
// and takes entries dropped onto a book (move, or copy with Alt or Ctrl
// held) or onto a tag (the tag is assigned); it never talks to the core.
// A selection the pane makes itself is not reported back. Main thread.

#include <QAbstractItemModel>
#include <QMessageBox>
#include <QPointer>
#include <QTreeView>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ui/main/addressbook/roster_objects.h"
#include "ui/main/addressbook/roster_tag_tree.h"

namespace app {
class i_ui_texts_t;
}  // namespace app

namespace ui {

class new_item_sheet_t;

class i_books_tags_delegate_t {
 public:
  virtual ~i_books_tags_delegate_t() = default;
  virtual void did_select_roster(const roster_book_t& book) = 0;
  // Null: nothing is chosen.
  virtual void did_select_tags(const std::vector<roster_tag_name_t>* tags) = 0;
  virtual void add_roster(const QString& name) = 0;
  virtual void update_roster(const roster_book_t& book) = 0;
  virtual void delete_roster(const roster_book_t& book) = 0;
  virtual void delete_roster_tags(const std::vector<roster_tag_name_t>& tags) = 0;
  virtual void copy_roster_item(std::uint64_t item_id, std::uint64_t from, std::uint64_t to) = 0;
  virtual void move_roster_item(std::uint64_t item_id, std::uint64_t from, std::uint64_t to) = 0;
  virtual void assign_tag(const roster_tag_name_t& tag, std::uint64_t item_id) = 0;
  virtual void create_roster_item(std::uint32_t client_id, const QString& name,
                                  std::uint64_t roster_id) = 0;
};

class books_tags_list_t;

// The outline's rows: the two groups, the books, the tag nodes.
class books_tags_model_t : public QAbstractItemModel {
 public:
  enum class kind_t { none, books_group, tags_group, book, tag };

  explicit books_tags_model_t(books_tags_list_t& list);

  kind_t kind_of(const QModelIndex& index) const;
  // Null unless a book / tag node.
  const roster_book_t* book_at(const QModelIndex& index) const;
  const roster_tag_tree_t* tag_at(const QModelIndex& index) const;
  QModelIndex books_group() const { return index(0, 0); }
  QModelIndex tags_group() const { return index(1, 0); }
  void reset() {
    beginResetModel();
    endResetModel();
  }
  template <class F>
  void rebuild(F change) {
    beginResetModel();
    change();
    endResetModel();
  }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  Qt::DropActions supportedDropActions() const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 private:
  books_tags_list_t& list_;
};

// The outline's tree, which tells the width its shown rows need.
class books_tags_outline_t final : public QTreeView {
 public:
  using QTreeView::QTreeView;
  int needed_width() const { return sizeHintForColumn(0) + 2 * frameWidth(); }
};

class books_tags_list_t : public QWidget {
 public:
  books_tags_list_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);
  ~books_tags_list_t() override;

  void set_delegate(i_books_tags_delegate_t* delegate) { delegate_ = delegate; }
  void set_rosters(std::vector<roster_book_t> rosters) { rosters_ = std::move(rosters); }
  const std::vector<roster_book_t>& rosters() const { return rosters_; }
  // Also rebuilds the tag tree.
  void set_tags(std::vector<roster_tag_name_t> tags);
  const std::vector<roster_tag_name_t>& tags() const { return tags_; }
  const roster_tag_tree_t& tag_tree() const { return *tag_tree_; }
  const std::optional<roster_book_t>& selected_roster() const { return selected_roster_; }
  const std::vector<roster_tag_name_t>& selected_tags() const { return selected_tags_; }
  const QString& selected_tag_path() const { return selected_tag_path_; }
  void set_skip_notification(bool skip) { skip_notification_ = skip; }
  void set_enabled(bool enabled);
  bool is_enabled() const;

  // Shows the lists again, choosing the chosen tag node again when it
  // still exists.
  void reload_data();
  // The first book, or the books group when there is none.
  void select_default_roster();

  // What a drop of `mime` onto `target` would do (IgnoreAction: nothing);
  // `copy`: the copy modifier is held.
  Qt::DropAction validate_drop(const QMimeData& mime, const QModelIndex& target, bool copy) const;
  bool accept_drop(const QMimeData& mime, const QModelIndex& target, bool copy);

  // The context menu's actions on the item at `target`.
  enum class action_t { create_new_book, rename, remove };
  bool action_enabled(action_t action, const QModelIndex& target) const;
  void create_new_book();
  void rename(const QModelIndex& target);
  void remove(const QModelIndex& target);
  // The sheet or question shown now, if any.
  new_item_sheet_t* sheet() const { return sheet_.get(); }
  QMessageBox* question() const { return question_.data(); }

  QTreeView* outline() const { return outline_; }

 protected:
  // Delete and Backspace remove the chosen book or tag node; Right, once
  // released, hands the keyboard on to the contact list.
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  books_tags_model_t& model() { return *model_; }
  int row_of(const QModelIndex& index) const;
  QModelIndex index_at_row(int row) const;

 private:
  friend class books_tags_model_t;
  void on_selection_changed();
  QModelIndex menu_target() const;
  void show_menu(const QPoint& at);

  app::i_ui_texts_t& texts_;
  i_books_tags_delegate_t* delegate_ = nullptr;
  std::vector<roster_book_t> rosters_;
  std::vector<roster_tag_name_t> tags_;
  std::unique_ptr<roster_tag_tree_t> tag_tree_;
  std::optional<roster_book_t> selected_roster_;
  std::vector<roster_tag_name_t> selected_tags_;
  QString selected_tag_path_;
  bool skip_notification_ = false;
  std::unique_ptr<books_tags_model_t> model_;
  // Keeps the list at least as wide as its shown rows: a book's or tag's
  // name is never cut.
  void fit_width();

  books_tags_outline_t* outline_;
  std::unique_ptr<new_item_sheet_t> sheet_;
  QPointer<QMessageBox> question_;
};

}  // namespace ui
