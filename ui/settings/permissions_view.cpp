#include "ui/settings/permissions_view.h"

#include "protocol/records/permission.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

constexpr int k_inset = 4;
constexpr int k_indent = 20;
constexpr int k_row = 24;
constexpr int k_height = 18;
const char* const k_permission_property = "permission";
const QString k_warning = QString::fromUtf8("\u26A0\uFE0F");

}  // namespace

const std::vector<permission_box_t>& permission_boxes() {
  static const std::vector<permission_box_t> boxes = {
      {"tq.cfg.sec.perm.audio", app::permission_audio, false},
      {"tq.cfg.sec.perm.ctrl", app::permission_input, false},
      {"tq.cfg.sec.perm.restart_pc", app::permission_restart, true},
      {"tq.cfg.sec.perm.privacy_feature", app::permission_privacy_feature, true},
      {"tq.cfg.sec.perm.block", app::permission_block_input, true},
      {"tq.cfg.sec.perm.lock_account", app::permission_lock_desk, true},
      {"tq.cfg.sec.perm.user_pointer", app::permission_user_pointer, false},
      {"tq.cfg.sec.perm.clipbrd", app::permission_clipboard, false},
      {"tq.cfg.sec.perm.clipbrd.files", app::permission_clipboard_files, true},
      {"tq.cfg.sec.perm.file_manager", app::permission_file_manager, false},
      {"tq.cfg.sec.perm.sysinfo", app::permission_sysinfo, false},
      {"tq.cfg.sec.perm.whiteboard", app::permission_whiteboard, false},
      {"tq.cfg.sec.perm.tcp_tunnel", app::permission_tcp_tunnel, false},
      {"tq.cfg.sec.perm.vpn", app::permission_vpn, false},
      {"tq.accept.auth.record_session", app::permission_record_session, false},
      {"tq.accept.auth.modify_forbidden_windows", app::permission_modify_forbidden_windows, false},
  };
  return boxes;
}

permissions_view_t::permissions_view_t(app::i_ui_texts_t& texts, bool accessibility_granted,
                                       bool full_disk_access_granted, QWidget* parent)
    : QWidget(parent) {
  const std::vector<permission_box_t>& boxes = permission_boxes();
  int width = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const permission_box_t& entry = boxes[i];
    QString title = ui_text(texts, entry.title_key);
    auto* box = new QCheckBox(this);
    if (entry.permission == app::permission_input && !accessibility_granted) {
      title += k_warning;
      box->setToolTip(ui_text(texts, "tq.cfg.sec.perm.osx_config_descr"));
    }
    if (entry.permission == app::permission_file_manager && !full_disk_access_granted) {
      title += k_warning;
      box->setToolTip(ui_text(texts, "tq.system_permissions.full_disk_access.description"));
    }
    box->setText(title);
    box->setProperty(k_permission_property, entry.permission);
    box->setObjectName(QString::fromLatin1(entry.title_key));
    const int x = k_inset + (entry.indented ? k_indent : 0);
    box->setGeometry(x, k_inset + k_row * static_cast<int>(i), 400, k_height);
    width = std::max(width, x + box->sizeHint().width());
    connect(box, &QCheckBox::clicked, this, [this, box] {
      if (toggled) toggled(box);
    });
    boxes_.push_back(box);
  }
  setMinimumSize(width + k_inset, 2 * k_inset + k_row * static_cast<int>(boxes.size()));
}

QCheckBox* permissions_view_t::checkbox_for(std::uint32_t permission) const {
  for (QCheckBox* box : boxes_) {
    if (permission_of(box) == permission) return box;
  }
  return nullptr;
}

int permissions_view_t::checkbox_width() const {
  int widest = 0;
  for (const QCheckBox* box : boxes_)
    widest = std::max(widest, text_width(box->text(), box->font()));
  return widest + 20;
}

std::uint32_t permissions_view_t::permission_of(const QCheckBox* box) {
  return box->property(k_permission_property).toUInt();
}

}  // namespace ui
