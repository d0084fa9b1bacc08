/*
 * Builds a tree of nodes from slash-separated tag names and reads it back as leaves, rows and
 * indented text. Parents own their children through unique pointers and children point back with a
 * plain pointer, so the root must outlive every use of its nodes.
 */
#include "ui/main/addressbook/roster_tag_tree.h"

#include <QStringList>

namespace ui {

std::unique_ptr<roster_tag_tree_t> roster_tag_tree_t::root_node_with_full_names(
    const QStringList& names) {
  auto root = std::make_unique<roster_tag_tree_t>(QStringLiteral("/"), QString());
  for (const QString& name : names) {
    // Empty parts are kept: "a//b" makes a node with an empty short name between a and b.
    const QStringList parts = name.split(QLatin1Char('/'));
    roster_tag_tree_t* level = root.get();
    for (qsizetype i = 0; i < parts.size(); ++i) {
      roster_tag_tree_t* found = nullptr;
      for (const auto& child : level->children_) {
        if (child->short_name_ == parts[i]) {
          found = child.get();
          break;
        }
      }
      if (found == nullptr) {
        // For "clients/berlin" this adds "clients" under the root, then "clients/berlin" with the
        // short name "berlin" under that.
        level->children_.push_back(std::make_unique<roster_tag_tree_t>(
            parts.mid(0, i + 1).join(QLatin1Char('/')), parts[i], level));
        found = level->children_.back().get();
      }
      level = found;
    }
  }
  return root;
}

int roster_tag_tree_t::row_in_parent() const {
  if (parent_ == nullptr) return 0;
  for (std::size_t i = 0; i < parent_->children_.size(); ++i)
    if (parent_->children_[i].get() == this) return static_cast<int>(i);
  return 0;
}

void roster_tag_tree_t::dump_leafs_into(std::vector<const roster_tag_tree_t*>& leaves) const {
  // A root without children counts as a leaf itself, so leaf_names of an empty tree gives "/".
  if (children_.empty()) leaves.push_back(this);
  for (const auto& child : children_) child->dump_leafs_into(leaves);
}

QStringList roster_tag_tree_t::leaf_names() const {
  std::vector<const roster_tag_tree_t*> leaves;
  dump_leafs_into(leaves);
  QStringList names;
  for (const roster_tag_tree_t* leaf : leaves) names << leaf->full_name();
  return names;
}

QString roster_tag_tree_t::description(int level) const {
  QString out = QString(level, QLatin1Char('\t')) + short_name_ + QLatin1Char('\n');
  for (const auto& child : children_) out += child->description(level + 1);
  return out;
}

}  // namespace ui
