#pragma once
// The configuration provider of every process: the layered store plus the
// configuration the relay network pushed. A pushed entry overrides the
// layers for its key when its location ranks at least as high as the
// layer's that answered and its priority is above 0; among pushed entries a
// later one replaces the winner only with a location at least as high and a
// higher priority. Entries at locations 9 to 12 read as forced.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "base/wire/config_packet.h"
#include "config/store/config_provider.h"

namespace config {

class tncl_config_provider_t : public config_provider_t {
 public:
  explicit tncl_config_provider_t(i_config_owner_t* owner = nullptr);
  ~tncl_config_provider_t() override;

  // The installed configuration; never null. It is never changed once
  // installed: a new one replaces it.
  tqnet::const_config_packet_ref_t network_config();

  bool lookup(const base::string_t& key, const base::string_t& fallback, base::string_t& value,
              const config_layer_t* below, int32_t location, bool* forced,
              int32_t* found_location) override;
  // The layers' pairs, then pushed entries of names the list lacks.
  config_pair_list_t list_keys(const base::string_t& prefix) override;

  // Installs the stored copy without telling anyone and without checking
  // signatures again (they were checked before it was stored).
  void load_cached_config();
  // Installs a copy of `config` (null: none) and calls the listeners of every
  // key whose value or forced flag readers see changed, then the owner with
  // 13. An identical configuration notifies nobody.
  void set_network_config(const tqnet::const_config_packet_ref_t& config);

 private:
  bool lookup_with(const tqnet::config_packet_t& config, const base::string_t& key,
                   const base::string_t& fallback, base::string_t& value,
                   const config_layer_t* below, int32_t location, bool* forced,
                   int32_t* found_location);
  void install(const tqnet::const_config_packet_ref_t& config);

  base::logger_t logger_;
  // Held only to read or swap the reference: lookups run outside it, so it
  // never nests with the layers' lock.
  base::mutex_t config_mutex_;
  tqnet::const_config_packet_ref_t config_;
  // Serialises replacements, so that each one compares against the
  // configuration it replaces.
  base::mutex_t replace_mutex_;
};

}  // namespace config
