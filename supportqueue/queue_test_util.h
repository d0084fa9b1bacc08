#pragma once
// A model host for tests: keys come back as "<key>", messages and the
// sessions asked for are noted, the settings live in memory.

#include <memory>
#include <string>
#include <vector>

#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/text_layer.h"
#include "supportqueue/queue_frontend.h"

namespace app {

inline constexpr char session_queue_test_defaults[] =
    "tq.tqnet.id=500\ntq.features.session_queue=true\ntq.ui.lang=de\n"
    "tq.features.accept=true\ntq.features.connect=true\n";

// Keys become their translations with a mark; messages and sessions are noted.
class session_queue_test_host_t : public i_session_queue_host_t, public i_account_client_t {
 public:
  session_queue_test_host_t() {
    provider_.add_layer(config::config_location_defaults,
                        std::make_unique<config::config_text_layer_t>(
                            session_queue_test_defaults,
                            static_cast<std::uint32_t>(sizeof session_queue_test_defaults - 1)));
    for (const int location : {config::config_location_user, config::config_location_overrides,
                               config::config_location_custom_overrides})
      provider_.add_layer(location, std::make_unique<config_test::memory_layer_t>());
  }
  config::config_provider_t* provider() override { return &provider_; }
  base::string_t translate(const char* key) override {
    return base::string_t(("<" + std::string(key) + ">").c_str());
  }
  void show_message(const base::string_t& title, const base::string_t& text, std::uint32_t a,
                    std::uint32_t b) override {
    messages.push_back(std::string(title.c_str()) + "|" + text.c_str() + "|" + std::to_string(a) +
                       std::to_string(b));
  }
  bool connect_for_request(const base::string_t& address, const base::string_t& id) override {
    sessions.push_back(std::string(address.c_str()) + " " + id.c_str());
    return true;
  }
  i_account_client_t* account_service() override { return signed_in ? this : nullptr; }
  account::account_info_t get_account_info() override { return account; }
  void set(int location, const char* key, const char* value) {
    provider_.set(location, key, value);
  }

  config::config_provider_t provider_;
  std::vector<std::string> messages;
  std::vector<std::string> sessions;
  bool signed_in = false;
  account::account_info_t account;
};

}  // namespace app
