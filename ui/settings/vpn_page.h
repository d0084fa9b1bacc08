#pragma once
// The VPN page: the addressing defaults of the VPN between two machines
// (automatic configuration, start address, netmask), kept in "system.conf"
// as address key texts. Editable only while the frontend is linked to the
// system-wide service and the window is unlocked.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "ui/settings/table_page.h"

namespace ui {

class vpn_page_t : public table_page_t {
 public:
  vpn_page_t(const settings_context_t& context, const page_row_t& row);
  void update_locked_state() override;

  QLabel* service_status() const { return service_status_; }
  QCheckBox* auto_config() const { return auto_config_; }
  QLineEdit* start_ip() const { return start_ip_; }
  QLineEdit* netmask() const { return netmask_; }
  QLabel* start_ip_label() const { return start_ip_label_; }
  QLabel* netmask_label() const { return netmask_label_; }

 protected:
  void build() override;

 private:
  void redraw();
  void entered(QLineEdit* field, const char* key);

  QLabel* service_status_ = nullptr;
  QCheckBox* auto_config_ = nullptr;
  QLineEdit* start_ip_ = nullptr;
  QLineEdit* netmask_ = nullptr;
  QLabel* start_ip_label_ = nullptr;
  QLabel* netmask_label_ = nullptr;
};

}  // namespace ui
