#pragma once
// The access-control list as the editor sees it: the entries of
// "tq.security.acl_list" in stored order, plus one empty row while an entry
// is being added, and the switch "tq.security.acl_enabled". Every change is
// written at once, at the system file. Entries are compared case-folded, as
// the service's admission reads them. Main thread only.

#include <cstddef>
#include <string>
#include <vector>

#include "config/store/config_provider.h"

namespace ui {

class i_acl_rows_t {
 public:
  virtual ~i_acl_rows_t() = default;
  virtual void empty_entry_added(std::size_t row) = 0;
  virtual void entry_removed(std::size_t row) = 0;
  virtual void entry_reloaded(std::size_t row) = 0;
  virtual void select_entry(std::size_t row) = 0;
};

class acl_model_t {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit acl_model_t(config::config_provider_t* provider) : provider_(provider) {}

  void set_rows(i_acl_rows_t* rows) { rows_ = rows; }

  // Read again from the store on every call.
  const std::vector<std::string>& entries();
  bool adding() const { return adding_; }
  void insert_empty_entry();
  void remove_empty_entry();
  // Ends the adding with the typed text: stored, dropped (empty or already
  // listed, which selects the listed one) or, with ',', ':' or ';', left
  // in its row for correction. False when nothing was stored.
  bool add_entry(const std::string& text);
  void remove_entry(const std::string& text);
  std::size_t index_of(const std::string& text);

  bool enabled();
  bool locked();
  bool set_enabled(bool on);

 private:
  std::size_t stored_index(const std::string& text);

  config::config_provider_t* provider_;
  i_acl_rows_t* rows_ = nullptr;
  std::vector<std::string> entries_;
  bool adding_ = false;
};

}  // namespace ui
