#pragma once
// The TCP tunnel rules dialog of one peer: forward and reverse rules in one
// table under a header row each (with its add button), the start-up
// script when the feature is on, an error line, Save and Cancel. It works
// on copies of the rule sets; Save writes them and the script to the
// configuration only when neither set has errors. Main thread only.

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "netservices/tunnel/tcp_tunnel_rules.h"
#include "protocol/records/startup_script_config.h"
#include "ui/session/features/tunnel_items.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace ui {

class tunnel_dialog_t final : public QDialog {
 public:
  // Whether the start-up script may be edited ("tq.features.tcp_tun_script").
  static constexpr const char* key_script_feature = "tq.features.tcp_tun_script";

  tunnel_dialog_t(app::i_ui_texts_t& texts, config::config_provider_t& provider,
                  QWidget* parent = nullptr);

  // Copies; an empty forward set gets one blank rule to fill in.
  void set_rules(const app::tcp_tunnel_rules_t& forward, const app::tcp_tunnel_rules_t& reverse);
  void set_script(const startup_script_config_t& script);
  // Called with 0 after a Save that stored, 1 after Cancel.
  void set_callback(std::function<void(int)> callback) { callback_ = std::move(callback); }

  // The rows, headers as none.
  struct row_t {
    bool header = false;
    QString header_text;
    tunnel_item_t item;
  };
  const std::vector<row_t>& rows() const { return rows_; }
  // Typed texts back into the rows.
  void fetch();
  // `forward` adds the last forward row, else the last reverse row.
  void add_rule(bool forward);
  void delete_rule(int row);
  // False (sheet open, error line set) when a set has errors.
  bool save();
  void cancel();

  QTableWidget& table() { return *table_; }
  QLabel& error_line() { return *error_; }
  QCheckBox& script_box() { return *script_box_; }
  QCheckBox& terminal_box() { return *terminal_box_; }
  QPlainTextEdit& script_body() { return *script_body_; }
  QPushButton& save_button() { return *save_; }
  // The editor of a rule row's column (0 local host, 1 local port, 3
  // remote host, 4 remote port); null for others.
  QLineEdit* field(int row, int column) const;
  const app::tcp_tunnel_rules_t* forward_rules() const { return forward_.get(); }
  const app::tcp_tunnel_rules_t* reverse_rules() const { return reverse_.get(); }

 private:
  void rebuild_rows();
  void fill_table();
  void refresh_script();
  void update_error();
  bool script_feature();

  app::i_ui_texts_t& texts_;
  config::config_provider_t& provider_;
  std::unique_ptr<app::tcp_tunnel_rules_t> forward_;
  std::unique_ptr<app::tcp_tunnel_rules_t> reverse_;
  startup_script_config_t script_;
  std::function<void(int)> callback_;
  std::vector<row_t> rows_;
  QLabel* title_;
  QTableWidget* table_;
  QCheckBox* script_box_;
  QCheckBox* terminal_box_;
  QPlainTextEdit* script_body_;
  QLabel* error_;
  QPushButton* save_;
  QPushButton* cancel_;
};

}  // namespace ui
