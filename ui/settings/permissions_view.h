#pragma once
// The block of permission check boxes of the profile editor and the accept
// window: sixteen boxes in a fixed order (the secure-attention permission
// has none), those that depend on another permission indented. It holds no
// permission state: its owner sets every box and hears every click.

#include <QCheckBox>
#include <QWidget>
#include <functional>
#include <vector>

#include "config/i18n/translation_source.h"

namespace ui {

struct permission_box_t {
  const char* title_key;
  std::uint32_t permission;
  bool indented;
};

// The sixteen boxes in their order.
const std::vector<permission_box_t>& permission_boxes();

class permissions_view_t : public QWidget {
 public:
  // Without accessibility the input title carries a warning sign; without
  // full disk access the file-manager title does.
  permissions_view_t(app::i_ui_texts_t& texts, bool accessibility_granted,
                     bool full_disk_access_granted, QWidget* parent = nullptr);

  const std::vector<QCheckBox*>& checkboxes() const { return boxes_; }
  // Null for a permission without a box.
  QCheckBox* checkbox_for(std::uint32_t permission) const;
  // The widest title plus 20 points (20 without boxes).
  int checkbox_width() const;
  static std::uint32_t permission_of(const QCheckBox* box);

  // The box the user clicked, with its new state.
  std::function<void(QCheckBox* box)> toggled;

 private:
  std::vector<QCheckBox*> boxes_;
};

}  // namespace ui
