#include "ui/settings/acl_model.h"

#include <algorithm>
#include <cctype>

#include "config/store/config_location.h"
#include "config/store/config_map_item.h"
#include "ui/settings/setting_access.h"

namespace ui {

namespace {
constexpr char k_list[] = "tq.security.acl_list";
constexpr char k_enabled[] = "tq.security.acl_enabled";

std::string folded(const std::string& text) {
  std::string out = text;
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

config::config_map_item_t list_of(config::config_provider_t* provider) {
  return config::config_map_item_t(provider, config::config_location_system, base::string_t(k_list),
                                   config::config_callback_t(), false);
}
}  // namespace

const std::vector<std::string>& acl_model_t::entries() {
  entries_.clear();
  if (provider_ != nullptr) {
    config::config_map_item_t list = list_of(provider_);
    for (const config::config_pair_t& pair : list.entries()) {
      entries_.emplace_back(pair.name.c_str(), pair.name.length());
    }
  }
  if (adding_) entries_.emplace_back();
  return entries_;
}

void acl_model_t::insert_empty_entry() {
  if (adding_) return;
  adding_ = true;
  entries_.emplace_back();
  if (rows_ != nullptr) rows_->empty_entry_added(entries_.size() - 1);
}

void acl_model_t::remove_empty_entry() {
  adding_ = false;
  if (!entries_.empty() && entries_.back().empty()) {
    entries_.pop_back();
    if (rows_ != nullptr) rows_->entry_removed(entries_.size());
  }
}

std::size_t acl_model_t::stored_index(const std::string& text) {
  const bool was_adding = adding_;
  adding_ = false;
  const std::vector<std::string> stored = entries();
  adding_ = was_adding;
  if (adding_) entries_.emplace_back();
  const std::string wanted = folded(text);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (folded(stored[i]) == wanted) return i;
  }
  return npos;
}

bool acl_model_t::add_entry(const std::string& text) {
  if (text.empty()) {
    remove_empty_entry();
    return false;
  }
  const std::size_t listed = stored_index(text);
  if (listed != npos) {
    remove_empty_entry();
    if (rows_ != nullptr) rows_->select_entry(listed);
    return false;
  }
  // Such a text would split the stored pairs; its row stays for correction.
  if (text.find_first_of(",:;") != std::string::npos) return false;
  adding_ = false;
  config::config_map_item_t list = list_of(provider_);
  list.set(base::string_t(text.c_str()), base::string_t("true"));
  list.store();
  if (entries_.empty()) entries_.emplace_back();
  entries_.back() = text;
  if (rows_ != nullptr) rows_->entry_reloaded(entries_.size() - 1);
  return true;
}

void acl_model_t::remove_entry(const std::string& text) {
  if (adding_) {
    remove_empty_entry();
    return;
  }
  const std::size_t index = index_of(text);
  if (index == npos) return;
  config::config_map_item_t list = list_of(provider_);
  list.erase(base::string_t(text.c_str()));
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  if (rows_ != nullptr) {
    rows_->entry_removed(index);
    rows_->select_entry(index == 0 ? 0 : index - 1);
  }
}

std::size_t acl_model_t::index_of(const std::string& text) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i] == text) return i;
  }
  return npos;
}

bool acl_model_t::enabled() {
  return setting_t<bool>(provider_, config::config_location_none, k_enabled).read().value;
}

bool acl_model_t::locked() {
  return setting_t<bool>(provider_, config::config_location_none, k_enabled).read().forced;
}

bool acl_model_t::set_enabled(bool on) {
  return setting_t<bool>(provider_, config::config_location_system, k_enabled).write(on);
}

}  // namespace ui
