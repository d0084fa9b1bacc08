/*
 * Takes the administrator's forced settings from the platform, keeps those whose names fit the
 * layer's mode and whose keys are on its allowed list, and serves them read-only. The policy layer
 * holds the table of its last load and a snapshot of the one before, which tells a reload what
 * changed, appeared or vanished. The key filter wraps one policy layer and passes loads straight
 * to it, but leaves hidden keys out of reads and listings. The allowed list is applied while
 * loading, so a key added later counts from the next load; the hidden list is applied on each
 * read.
 */
#include "config/store/managed_layer.h"

#include <mutex>
#include <string>

#include "base/strings/key_prefix.h"
#include "base/strings/text_split.h"
#include "platform/managed_prefs.h"

namespace config {

namespace {

const char k_policy_logger[] = "config.policy";
const char k_filter_logger[] = "config.policy_filter";

const char* policy_prefix(uint32_t mode) {
  return mode == config_policy_defaults ? "defaults." : "overrides.";
}

}  // namespace

// Adds to the set without clearing it, so several records can be combined and a key listed twice
// counts once. A record without data adds nothing.
void config_add_listed_keys(const resource_t& record, config_key_set_t& keys) {
  const char* data = record.variant(0);
  if (data == nullptr) return;
  const base::string_t text(base::string_t::utf8, data, record.variant_size(0));
  base::data::list_t<base::string_t> pieces;
  // Either character cuts, so CR LF can leave an empty piece between the two; the check below
  // drops it.
  base::split_any_to_list(text, "\r\n", false, pieces);
  for (const base::string_t& piece : pieces) {
    const base::string_t key = base::trimmed(piece);
    // Tested after trimming, so an indented "#" line is a comment too.
    if (key.empty() || key.c_str()[0] == '#') continue;
    keys.set(key, true);
  }
}

// --- config_policy_layer_t ---

config_policy_layer_t::config_policy_layer_t(uint32_t mode) : mode_(mode) {
  logger_ = base::logger_t(k_policy_logger);
}

config_policy_layer_t::~config_policy_layer_t() = default;

void config_policy_layer_t::add_allowed_keys(const resource_t& record) {
  config_add_listed_keys(record, allowed_);
}

void config_policy_layer_t::add_allowed_key(const base::string_t& key) { allowed_.set(key, true); }

config_table_t config_policy_layer_t::read_policy() {
  config_table_t taken;
  // An unknown mode yields an empty table; policy_prefix would otherwise treat it as overrides.
  if (mode_ != config_policy_defaults && mode_ != config_policy_overrides) return taken;
  const std::string prefix = policy_prefix(mode_);
  const std::string product = base::product_name();
  const platform::managed_prefs_t prefs = platform::managed_prefs(product);
  // Having no managed settings at all is ordinary and gives no warning.
  if (prefs.status != platform::managed_prefs_status_t::ok &&
      prefs.status != platform::managed_prefs_status_t::missing) {
    logger_.warning("managed settings of %s not used: %s",
                    platform::managed_prefs_path(product).c_str(),
                    platform::managed_prefs_status_name(prefs.status));
  }
  uint32_t count = 0;
  for (const platform::managed_pref_t& pref : prefs.entries) {
    if (!pref.forced) continue;
    std::string name;
    // In overrides mode "overrides.tq.ui.lang" becomes "tq.ui.lang"; in defaults mode the same
    // name is skipped below.
    if (pref.name.compare(0, prefix.size(), prefix) == 0) {
      name = pref.name.substr(prefix.size());
    } else if (mode_ == config_policy_overrides) {
      // A managed key without a prefix counts as an override.
      name = pref.name;
    } else {
      continue;
    }
    const base::string_t key(name.c_str());
    // In overrides mode this also stops names meant for the other mode: "defaults.tq.ui.lang"
    // counts as a bare name there and would pass only if the list held it in full.
    if (!allowed_.contains(key)) continue;
    // Names only: policy values may be passwords.
    logger_.info("managed setting %s", pref.name.c_str());
    // Unescaping turns a backslash and "n" in the policy into a line feed, so a value of several
    // lines fits into one string.
    taken.set(key, base::string_t(pref.value.c_str()).unescaped());
    ++count;
  }
  logger_.info("%u managed settings taken of %u allowed keys, prefix %s", count, allowed_.size(),
               prefix.c_str());
  return taken;
}

bool config_policy_layer_t::load(config_changed_keys_t& changed, config_presence_t& presence) {
  // Read before the lock is taken, so lookups are not held up by the platform and see the old
  // table until the swap.
  config_table_t fresh = read_policy();
  std::lock_guard<base::mutex_t> guard(mutex_);
  values_ = std::move(fresh);
  // Each key found in the snapshot is compared and then erased from it, so the rest has no
  // counterpart in the new table. With a=1, b=2 before and a=3, c=4 now, a is noted as changed,
  // while presence gets c with 4 and b with its old value 2. On a first load the snapshot is empty
  // and each key goes to presence.
  for (const config_table_t::entry_t& entry : values_) {
    const base::string_t* old = snapshot_.find(entry.key);
    if (old == nullptr) {
      presence.set(entry.key, entry.value);
      continue;
    }
    if (*old != entry.value) config_note_changed(changed, entry.key);
    snapshot_.erase(entry.key);
  }
  // What is left vanished since the last load.
  for (const config_table_t::entry_t& entry : snapshot_) presence.set(entry.key, entry.value);
  // The basis for the next load; if the policy stays the same, that load reports nothing.
  snapshot_ = values_;
  return true;
}

bool config_policy_layer_t::get(const base::string_t& key, base::string_t& value) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  return values_.get(key, value);
}

bool config_policy_layer_t::set(const base::string_t&, const base::string_t&, bool& changed) {
  changed = false;
  return false;
}

bool config_policy_layer_t::assign(const base::string_t&, const base::string_t&) { return false; }

bool config_policy_layer_t::contains(const base::string_t& key) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  return values_.contains(key);
}

bool config_policy_layer_t::remove(const base::string_t&) { return false; }

// Listing takes the mutex too: a reload replaces the table it walks.
uint32_t config_policy_layer_t::list(const base::string_t& prefix, config_pair_list_t& pairs) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  return list_table(values_, prefix, pairs);
}

config_table_t& config_policy_layer_t::entries(config_table_t& out) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  copy_table(values_, out);
  return out;
}

// --- config_key_filter_layer_t ---

config_key_filter_layer_t::config_key_filter_layer_t(uint32_t mode)
    : inner_(std::make_unique<config_policy_layer_t>(mode)), filter_logger_(k_filter_logger) {}

config_key_filter_layer_t::~config_key_filter_layer_t() = default;

void config_key_filter_layer_t::add_hidden_keys(const resource_t& record) {
  config_add_listed_keys(record, hidden_);
}

void config_key_filter_layer_t::add_policy_keys(const resource_t& record) {
  inner_->add_allowed_keys(record);
}

bool config_key_filter_layer_t::load(config_changed_keys_t& changed, config_presence_t& presence) {
  return inner_->load(changed, presence);
}

bool config_key_filter_layer_t::get(const base::string_t& key, base::string_t& value) {
  // The inner layer may well hold a value for a hidden key, so it must not be asked alone.
  return !is_hidden(key) && inner_->get(key, value);
}

bool config_key_filter_layer_t::set(const base::string_t& key, const base::string_t& value,
                                    bool& changed) {
  changed = false;
  if (is_hidden(key)) return false;
  return inner_->set(key, value, changed);
}

bool config_key_filter_layer_t::contains(const base::string_t& key) {
  return !is_hidden(key) && inner_->contains(key);
}

bool config_key_filter_layer_t::remove(const base::string_t& key) {
  // The policy layer reports itself read-only, so removal is refused for hidden and visible keys
  // alike.
  if (inner_->is_read_only()) return false;
  return inner_->remove(key);
}

// Listing hides the same keys as reading, so no caller sees a policy value
// for a key that policies may not touch.
uint32_t config_key_filter_layer_t::list(const base::string_t& prefix, config_pair_list_t& pairs) {
  config_table_t visible;
  entries(visible);
  return list_table(visible, prefix, pairs);
}

config_table_t& config_key_filter_layer_t::entries(config_table_t& out) {
  // Collected in a table of its own first, so that hidden keys never enter `out`.
  config_table_t all;
  inner_->entries(all);
  for (const config_table_t::entry_t& entry : all) {
    if (!is_hidden(entry.key)) out.set(entry.key, entry.value);
  }
  return out;
}

}  // namespace config
