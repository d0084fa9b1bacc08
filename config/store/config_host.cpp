#include "config/store/config_host.h"

#include <utility>

#include "base/strings/text_number.h"
#include "config/builtin/builtin_defaults.h"
#include "config/builtin/builtin_lists.h"
#include "config/builtin/builtin_overrides.h"
#include "config/builtin/custom_build.h"
#include "config/locations/data_locations.h"
#include "config/store/file_layer.h"
#include "config/store/forwarded_layer.h"
#include "config/store/managed_layer.h"
#include "config/store/text_layer.h"

namespace app {

namespace {

struct file_layer_spec_t {
  uint32_t flag;
  const char* name;
  bool in_system_dir;
  int32_t location;
};

// In the order the layers are added.
constexpr file_layer_spec_t file_layers[] = {
    {config_user_file, "user.conf", false, config::config_location_user},
    {config_user_system_file, "system.conf", false, config::config_location_system},
    {config_system_system_file, "system.conf", true, config::config_location_system},
    {config_user_service_file, "service.conf", false, config::config_location_service},
    {config_system_service_file, "service.conf", true, config::config_location_service},
};

std::unique_ptr<config::config_layer_t> text_layer(const config::builtin_text_t& text) {
  return std::make_unique<config::config_text_layer_t>(text.resource());
}

}  // namespace

config_host_t::config_host_t(uint32_t flags, permission_profiles_factory_t permission_profiles)
    : logger_("config_host"), provider_(this) {
  config::config_batch_t batch(provider_);
  add_builtin_layers();
  add_custom_layers();
  add_policy_layers();
  add_file_layers(flags);
  apply_trace_level();

  std::unique_ptr<i_permission_profiles_t> profiles;
  if (permission_profiles) profiles = permission_profiles(&provider_);
  if (profiles) {
    // The layers map is ordered by location.
    for (const auto& [location, layer] : provider_.layers()) {
      if (layer->is_builtin()) profiles->translate_legacy_keys(layer.get(), nullptr);
    }
  }
  migrate_settings(flags, &provider_, profiles.get());
}

config_host_t::~config_host_t() = default;

void config_host_t::config_changed(int32_t) {}

void config_host_t::add_builtin_layers() {
  provider_.add_layer(config::config_location_defaults,
                      text_layer(config::config_builtin_defaults()));
  provider_.add_layer(config::config_location_overrides,
                      text_layer(config::config_builtin_overrides()));
  if (runs_from_applications()) {
    provider_.add_layer(config::config_location_applications_defaults,
                        text_layer(config::config_application_defaults()));
  }
}

void config_host_t::add_custom_layers() {
  if (const custom_section_t* section = custom_settings_block::find("custom_defaults")) {
    logger_.info("Adding the custom defaults");
    provider_.add_layer(config::config_location_custom_defaults,
                        std::make_unique<config::config_text_layer_t>(
                            reinterpret_cast<const char*>(section->value), section->length));
  }
  if (const custom_section_t* section = custom_settings_block::find("custom_overrides")) {
    logger_.info("Adding the custom overrides");
    provider_.add_layer(config::config_location_custom_overrides,
                        std::make_unique<config::config_text_layer_t>(
                            reinterpret_cast<const char*>(section->value), section->length));
  }
}

void config_host_t::add_policy_layers() {
  uint32_t mode = 1;
  if (custom_settings_block::find("custom_overrides") != nullptr) {
    base::string_t text;
    if (!provider_.get("tq.config.layer.group_policies", text) ||
        !base::try_string_to_uint32(text, mode)) {
      mode = 1;
    }
  }
  if (mode == 0) return;
  const config::builtin_text_t hidden = config::config_hidden_keys();
  const config::builtin_text_t managed = config::config_managed_keys();
  for (const uint32_t policy : {config::config_policy_defaults, config::config_policy_overrides}) {
    const int32_t location = policy == config::config_policy_defaults
                                 ? config::config_location_managed_defaults
                                 : config::config_location_managed_overrides;
    logger_.info("Adding the managed policies at location %d", location);
    auto layer = std::make_unique<config::config_key_filter_layer_t>(policy);
    layer->add_hidden_keys(hidden.resource());
    layer->add_policy_keys(managed.resource());
    provider_.add_layer(location, std::move(layer));
  }
}

void config_host_t::add_file_layers(uint32_t flags) {
  for (const file_layer_spec_t& spec : file_layers) {
    if ((flags & spec.flag) == 0) continue;
    const base::string_t path = spec.in_system_dir ? data_locations::system_data_path(spec.name)
                                                   : data_locations::user_data_path(spec.name);
    if (path.empty()) logger_.warning("No data directory for %s", spec.name);
    if (spec.in_system_dir && (flags & config_forward_system_writes) != 0) {
      provider_.add_layer(spec.location,
                          std::make_unique<config::config_forwarded_layer_t>(
                              std::make_unique<config::config_file_layer_t>(path, true)));
    } else {
      provider_.add_layer(spec.location,
                          std::make_unique<config::config_file_layer_t>(path, false));
    }
    // The stored network configuration lives in "system.conf".
    if (spec.location == config::config_location_system) provider_.load_cached_config();
  }
}

void config_host_t::apply_trace_level() {
  base::string_t text;
  uint32_t level = 0;
  if (provider_.get("tq.trace.level", text) && base::try_string_to_uint32(text, level) &&
      level != 0) {
    logger_.info("Trace level %u from the settings", level);
    base::set_max_log_level(level);
  }
}

}  // namespace app
