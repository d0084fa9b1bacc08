#pragma once
// The tag tree of an address book: tag names are paths whose parts are
// separated by "/" (clients/berlin/office), and each part is a node under
// the part before it. Siblings keep the order in which their names first
// appeared; a name given twice adds nothing. The root (full name "/",
// short name "") is never shown.

#include <QString>
#include <memory>
#include <vector>

namespace ui {

class roster_tag_tree_t {
 public:
  roster_tag_tree_t(QString full_path, QString short_name, roster_tag_tree_t* parent = nullptr)
      : full_name_(std::move(full_path)), short_name_(std::move(short_name)), parent_(parent) {}
  roster_tag_tree_t(const roster_tag_tree_t&) = delete;
  roster_tag_tree_t& operator=(const roster_tag_tree_t&) = delete;

  static std::unique_ptr<roster_tag_tree_t> root_node_with_full_names(const QStringList& names);

  const QString& full_name() const { return full_name_; }
  const QString& short_name() const { return short_name_; }
  roster_tag_tree_t* parent() const { return parent_; }
  const std::vector<std::unique_ptr<roster_tag_tree_t>>& children() const { return children_; }
  int row_in_parent() const;
  // Nodes without children under this one, depth first (itself when it
  // has none).
  void dump_leafs_into(std::vector<const roster_tag_tree_t*>& leaves) const;
  QStringList leaf_names() const;
  // Tabs by depth, the short name and a newline, then the children.
  QString description(int level = 0) const;

 private:
  QString full_name_;
  QString short_name_;
  roster_tag_tree_t* parent_;
  std::vector<std::unique_ptr<roster_tag_tree_t>> children_;
};

}  // namespace ui
