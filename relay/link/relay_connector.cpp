#include "relay/link/relay_connector.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "base/error/exception.h"
#include "base/strings/text_number.h"
#include "base/strings/text_split.h"
#include "base/time/clock.h"
#include "base/time/deadline.h"
#include "base/time/time_values.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "fiber/core_msgs.h"
#include "fiber/deferred_messages.h"
#include "fiber/scheduler.h"
#include "fiber/wait.h"

namespace tqnet {

namespace {

constexpr std::uint32_t relay_code_stop = 19;

struct backoff_values_t {
  std::uint32_t initial_ms;
  std::uint32_t max_ms;
  double factor;
  double jitter;
};

constexpr backoff_values_t long_wait{60000, 120000, 1.5, 0.2};
constexpr backoff_values_t short_wait{5000, 60000, 3.0, 0.2};
constexpr backoff_values_t long_attempt{30000, 60000, 6.0, 0.0};
constexpr backoff_values_t short_attempt{5000, 60000, 6.0, 0.0};

void apply(base::backoff_t& backoff, const backoff_values_t& values) {
  backoff.set_initial(values.initial_ms);
  backoff.set_max(values.max_ms);
  backoff.set_factor(values.factor);
  backoff.set_jitter(values.jitter);
  backoff.reset();
}

bool read_text(config::config_provider_t& provider, const char* key, base::string_t& value) {
  return provider.get_or_clear(key, value);
}

std::uint32_t read_number(config::config_provider_t& provider, const char* key) {
  base::string_t text;
  std::uint32_t value = 0;
  if (!provider.get(key, text) || !base::try_string_to_uint32(text, value)) return 0;
  return value;
}

bool read_bool(config::config_provider_t& provider, const char* key) {
  return config::read_bool_setting(&provider, key, false);
}

bool contains(const base::string_t& text, const base::string_t& part) {
  return text.find(part) != base::string_t::npos;
}

bool ends_with(const base::string_t& text, const base::string_t& part) {
  return text.length() >= part.length() && text.substr(text.length() - part.length()) == part;
}

result_t code(std::uint32_t value) { return result_t::from_result_code(value); }

}  // namespace

relay_connector_t::relay_connector_t(system_proxy_finder_t* finder,
                                     const base::string_t& custom_client_id,
                                     const base::string_t& client_source, bool attach)
    : fiber_bound_t(attach),
      logger_("relay_connector"),
      sequence_(base::uptime_ms()),
      finder_(finder),
      custom_client_id_(custom_client_id),
      client_source_(client_source),
      sleep_([](std::uint32_t ms) { return fiber::sleep(ms); }) {
  configure_backoffs();
}

relay_connector_t::~relay_connector_t() {
  stop();
  wipe_password();
  purge_events();
}

void relay_connector_t::configure_backoffs() {
  apply(wait_, short_timeouts_ ? short_wait : long_wait);
  apply(attempt_, short_timeouts_ ? short_attempt : long_attempt);
}

void relay_connector_t::wipe_password() {
  if (proxy_password_.is_valid() && proxy_password_.size())
    OPENSSL_cleanse(proxy_password_.data(), proxy_password_.size());
  proxy_password_ = base::auto_blob_t();
}

void relay_connector_t::stop() {
  if (!actor_) return;
  if (actor_->state() != fiber::fiber_t::state_finished) {
    fiber::post(actor_.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
    actor_->join();
  }
  actor_.reset();
}

void relay_connector_t::use_groups(const relay_group_list_t& groups,
                                   std::vector<relay_server_t>& out) {
  for (const relay_group_t& group : groups) {
    relay_server_t server;
    if (group.to_server(server))
      out.push_back(server);
    else
      logger_.info("relay group \"%s\" is not usable; skipped", group.to_string().c_str());
  }
}

void relay_connector_t::set_relays(const relay_group_list_t& groups) {
  working_.clear();
  use_groups(groups, working_);
  // The next relay reload starts with them too.
  redirected_ = working_;
}

void relay_connector_t::load_settings(config::config_provider_t& provider, bool reload_relays) {
  stop();
  if (reload_relays) {
    base::string_t text;
    read_text(provider, "tq.tqnet.boot_addrs", text);
    relay_group_list_t boot_groups;
    if (!parse_relay_group_list(text, boot_groups))
      logger_.error("no relay group in \"tq.tqnet.boot_addrs\"");
    relay_group_list_t first;
    relay_group_t last;
    if (read_text(provider, "tq.tqnet.last_relay", text) && !text.empty() && last.parse(text) &&
        !last.addresses.empty())
      first.push_back(last);
    boot_.clear();
    use_groups(boot_groups, boot_);
    // Relays a refusal sent us to come before the last relay and the boot list.
    working_ = redirected_;
    redirected_.clear();
    use_groups(first, working_);
    working_.insert(working_.end(), boot_.begin(), boot_.end());
  }

  base::string_t methods_text;
  if (!read_text(provider, "tq.tqnet.conn_methods", methods_text))
    logger_.error("no \"tq.tqnet.conn_methods\"");
  methods_text = adapt_methods(methods_text, working_);
  parse_methods(methods_text, methods_, logger_);

  const std::uint32_t mode = read_number(provider, "tq.tqnet.proxy.mode");
  const std::uint32_t type = read_number(provider, "tq.tqnet.proxy.type");
  if (mode == 2) {
    system_proxy_ = false;
    configured_proxy_ = server_addr_t();
    configured_proxy_.kind = type == 0 ? "https" : type == 1 ? "socks" : "";
    read_text(provider, "tq.tqnet.proxy.addr", configured_proxy_.host);
    const std::uint32_t port = read_number(provider, "tq.tqnet.proxy.port");
    configured_proxy_.port = port > 65535 ? 0 : static_cast<std::uint16_t>(port);
    configured_proxy_.note = "config";
    proxy_mandatory_ = read_bool(provider, "tq.tqnet.proxy.mandatory");
  } else if (mode == 1 || mode == 0) {
    configured_proxy_ = server_addr_t();
    system_proxy_ = mode == 1;
    proxy_mandatory_ = false;
  }
  max_search_delay_ms_ = read_number(provider, "tq.tqnet.proxy.max_search_delay");

  wipe_password();
  proxy_user_ = base::string_t();
  auto_auth_ = false;
  // A SOCKS 5 proxy takes the same login (user and password) an HTTP one
  // does; only the automatic (system) authentication is HTTP's alone.
  if (read_bool(provider, "tq.tqnet.proxy.auth")) {
    read_text(provider, "tq.tqnet.proxy.user", proxy_user_);
    if (password_source_) {
      proxy_password_ = password_source_();
      return;
    }
    base::string_t plain;
    read_text(provider, "tq.tqnet.proxy.pass_plain", plain);
    if (!plain.empty()) {
      // The bytes of the text alone: the proxy streams send what they get.
      proxy_password_ = base::auto_blob_t(plain.c_str(), plain.length());
      plain.wipe();
    } else {
      base::string_t hex;
      read_text(provider, "tq.tqnet.proxy.pass", hex);
      proxy_password_ = base::auto_blob_t::from_hex(hex);
      hex.wipe();
    }
  } else if (type != 1 && read_bool(provider, "tq.tqnet.proxy.auto_auth")) {
    auto_auth_ = true;
  }
}

base::string_t relay_connector_t::adapt_methods(const base::string_t& text,
                                                const std::vector<relay_server_t>& relays) {
  std::vector<std::uint16_t> ports;
  for (const relay_server_t& relay : relays)
    for (const std::uint16_t port : relay.ports)
      if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  const bool all_present = std::all_of(ports.begin(), ports.end(), [&](std::uint16_t port) {
    return contains(text, base::string_t::format(":%u;", unsigned{port})) ||
           ends_with(text, base::string_t::format(":%u", unsigned{port}));
  });
  if (ports.empty() || all_present) return text;

  base::logger_t("relay_connector").info("connection methods adapted to the relays' ports");
  base::string_t adapted;
  base::data::array_t<base::string_t> tokens;
  base::split(text, ';', false, tokens);
  for (const base::string_t& token : tokens) {
    const std::uint32_t colon = token.find(":");
    const base::string_t kind =
        base::trimmed(colon == base::string_t::npos ? token : token.substr(0, colon));
    if (contains(adapted, kind)) continue;
    for (const std::uint16_t port : ports)
      adapted += base::string_t::format("%s:%u;", kind.c_str(), unsigned{port});
  }
  return adapted;
}

void relay_connector_t::parse_methods(const base::string_t& text,
                                      std::vector<std::unique_ptr<conn_method_t>>& methods,
                                      base::logger_t& logger) {
  methods.clear();
  base::data::array_t<base::string_t> tokens;
  base::split(text, ';', false, tokens);
  for (const base::string_t& token : tokens) {
    const std::uint32_t colon = token.find(":");
    const base::string_t kind = colon == base::string_t::npos ? token : token.substr(0, colon);
    const base::string_t parameter =
        colon == base::string_t::npos ? base::string_t() : token.substr(colon + 1);
    try {
      if (kind == "direct")
        methods.push_back(std::make_unique<direct_conn_method_t>(parameter));
      else if (kind == "connect")
        methods.push_back(std::make_unique<http_proxy_conn_method_t>(parameter));
      else if (kind == "socks")
        methods.push_back(std::make_unique<socks_proxy_conn_method_t>(parameter));
      else
        logger.error("unknown connection method \"%s\"; skipped", kind.c_str());
    } catch (const base::strconv_exception_t&) {
      logger.error("connection method \"%s\" has no valid port; skipped", token.c_str());
    }
  }
}

bool relay_connector_t::prefer_method(const base::string_t& name) {
  const auto found =
      std::find_if(methods_.begin(), methods_.end(),
                   [&](const std::unique_ptr<conn_method_t>& m) { return m->name() == name; });
  if (found == methods_.end()) return false;
  std::rotate(methods_.begin(), found, found + 1);
  return true;
}

bool relay_connector_t::set_short_timeouts(bool on) {
  if (short_timeouts_ == on) return false;
  short_timeouts_ = on;
  configure_backoffs();
  if (on && status_.state == connect_state_t::state_waiting) wait_interrupt_ = true;
  logger_.info(on ? "Short timeouts enabled." : "Short timeouts disabled.");
  return true;
}

server_addr_t relay_connector_t::https_proxy() {
  if (configured_proxy_.is_set() && configured_proxy_.kind == "https") return configured_proxy_;
  if (system_proxy_ && finder_) return finder_->http_proxy();
  return server_addr_t();
}

server_addr_t relay_connector_t::socks_proxy() {
  if (configured_proxy_.is_set() && configured_proxy_.kind == "socks") return configured_proxy_;
  if (system_proxy_ && finder_) return finder_->socks_proxy();
  return server_addr_t();
}

void relay_connector_t::status(const base::string_t& stage, const base::string_t& text) {
  status_.stage = stage;
  status_.status_text = text;
  post_update();
}

void relay_connector_t::set_proxy_in_use(const server_addr_t& proxy, const base::string_t& detail) {
  status_.current_proxy = proxy;
  status_.proxy_detail = detail;
}

void relay_connector_t::set_tls_info(const base::string_t& text) {
  logger_.info("TLS: %s", text.c_str());
  status_.tls_info = text;
}

void relay_connector_t::post_update() { post(fiber::msg_ref_t(new state_update_msg_t(this))); }

void relay_connector_t::publish() {
  const bool finder_done = finder_ && finder_->is_complete();
  status_.proxy_search_pending = system_proxy_ && !finder_done;
  status_.relays.clear();
  for (const relay_server_t& relay : working_) status_.relays.push_back(relay.to_string());
  status_.proxies.clear();
  if (configured_proxy_.is_set()) {
    status_.proxies.push_back(configured_proxy_);
  } else if (finder_done) {
    for (const server_addr_t& proxy : {finder_->http_proxy(), finder_->socks_proxy()})
      if (proxy.is_set()) status_.proxies.push_back(proxy);
  }
  post_update();
}

void relay_connector_t::record_result(const base::string_t& method, const result_t& result) {
  for (connect_state_t::method_result_t& entry : status_.method_results) {
    if (entry.method == method) {
      entry.result = result;
      return;
    }
  }
  status_.method_results.push_back({method, result});
}

result_t relay_connector_t::connect(packet_stream_ref_t& stream, const message_handler_t& handler) {
  stop();
  actor_ = fiber::spawn_child(
      scheduler(), [this] { run(); }, "relay_connector");
  result_t result = code(result_quit);
  fiber::wait_for([&](const fiber::msg_ref_t& msg) {
    if (auto* done = event_from<connect_msg_t>(this, msg)) {
      // The updates still queued are older than the success.
      fiber::deferred_messages_t others;
      fiber::fiber_t* self = fiber::current();
      while (self->has_messages()) {
        fiber::msg_ref_t queued = self->pop_message(false);
        if (!event_from<state_update_msg_t>(this, queued)) others.defer(queued);
      }
      others.repost();
      stream = done->stream;
      result = code(result_success);
      return fiber::step_t::done;
    }
    if (event_from<state_update_msg_t>(this, msg)) {
      if (state_callback_) state_callback_(status_);
      return fiber::step_t::handled;
    }
    if (auto* error = event_from<error_msg_t>(this, msg)) {
      result = error->result;
      return fiber::step_t::done;
    }
    if (!handler) return fiber::step_t::set_aside;
    const result_t handled = handler(msg);
    if (handled == code(result_postpone)) return fiber::step_t::set_aside;
    if (result_is_success(handled)) return fiber::step_t::handled;
    result = handled;
    return fiber::step_t::done;
  });
  return result;
}

void relay_connector_t::run() {
  fiber::enable_quit();
  logger_.info("searching for a relay");
  wait_.reset();
  attempt_.reset();
  result_t result = code(result_unknown);
  status_.state = connect_state_t::state_connecting;
  status_.result = result_t::from_tqnet_code(tqnet_unknown);
  status_.passes = 0;
  status_.method_results.clear();
  status_.methods.clear();
  for (const auto& method : methods_) status_.methods.push_back(method->name());
  publish();
  for (;;) {
    if (run_pass(result) || !retry_) break;
    if (!wait_between_passes()) {
      result = code(result_quit);
      break;
    }
    ++status_.passes;
  }
  if (!result_is_success(result)) {
    logger_.info("search ended: %s", result_to_string(result).c_str());
    status_.state = connect_state_t::state_failed;
    status_.result = result;
    post_update();
    post(fiber::msg_ref_t(new error_msg_t(this, result)));
  }
  logger_.info("search done");
}

bool relay_connector_t::run_pass(result_t& result) {
  if (system_proxy_ && !configured_proxy_.is_set() && finder_) {
    publish();
    logger_.info("searching for the system proxy");
    if (finder_->search()) {
      base::stopwatch_t watch;
      while (!finder_->is_complete() &&
             watch.elapsed() < static_cast<std::int64_t>(max_search_delay_ms_) * 1000)
        if (!fiber::sleep(10)) break;
      if (finder_->is_complete())
        logger_.info("proxy search took %lld ms", static_cast<long long>(watch.elapsed() / 1000));
    }
  }

  std::uint32_t redirects = 0;
  for (std::size_t index = 0; index < working_.size();) {
    relay_server_t relay = working_[index];
    logger_.info("relay %s (%zu of %zu)", relay.host.c_str(), index + 1, working_.size());
    bool restart = false;
    for (const auto& method : methods_) {
      const base::string_t name = method->name();
      logger_.debug("method %s", name.c_str());
      status_.current_method = name;
      status_.current_relay = relay.to_string();
      status_.current_proxy = server_addr_t();
      status_.proxy_detail = base::string_t();
      status_.tls_info = base::string_t();
      publish();
      const auto deadline = base::deadline_t::starting_now(attempt_.current_ms());
      packet_stream_ref_t stream;
      result = method->connect(*this, relay, stream, deadline, client_source_);
      if (result_is_success(result) && !stream) {
        logger_.error("%s succeeded without a stream", name.c_str());
        result = code(result_invalid_state);
      }
      record_result(name, result);
      if (result == code(result_quit)) return true;
      if (result_is_success(result)) {
        logger_.info("connected to %s with %s", relay.to_string().c_str(), name.c_str());
        stream->detach();
        current_relay_ = relay;
        accept_reply_ = method->accept_reply();
        protocol_version_ = method->protocol_version();
        status_.state = connect_state_t::state_connected;
        post_update();
        post(fiber::msg_ref_t(new connect_msg_t(this, stream)));
        return true;
      }
      if (result == code(result_terminated) && method->terminate_reply()) {
        const relay_refuse_ref_t refusal = method->terminate_reply();
        result = refusal->result;
        const bool expected = result == result_t::from_tqnet_code(tqnet_relay_full) ||
                              result == result_t::from_tqnet_code(tqnet_invalid_zone);
        if (expected)
          logger_.info("Connection terminated: %s", result_to_string(result).c_str());
        else
          logger_.error("Connection terminated: %s", result_to_string(result).c_str());
        if (refusal->flags & relay_refuse_t::flag_no_retry) {
          logger_.error("the relay asks not to retry");
          return true;
        }
        if (!refusal->groups.empty()) {
          logger_.info("the relay names %zu other relay groups", refusal->groups.size());
          // They stay the working relays of the next pass or run.
          set_relays(refusal->groups);
          if (++redirects >= 3) return !retry_;
          restart = true;
          break;
        }
      }
      if (result == code(result_disabled) || result == code(result_no_proxy_found)) {
        logger_.info("%s not usable: %s", name.c_str(), result_to_string(result).c_str());
      } else if (result == result_t::from_tqnet_code(tqnet_invalid_ver)) {
        logger_.error("no common protocol version with the relay");
        return true;
      } else if (result.category == result_category_tqnet && result.code == relay_code_stop) {
        return true;
      } else {
        logger_.error("%s failed: %s", name.c_str(), result_to_string(result).c_str());
      }
    }
    index = restart ? 0 : index + 1;
  }
  if (!retry_) return true;
  logger_.info("every relay tried; back to the boot relays");
  working_ = boot_;
  redirected_.clear();
  return false;
}

base::string_t relay_connector_t::wait_text(std::uint32_t left_ms) {
  const std::uint32_t seconds = left_ms / 1000;
  return base::string_t::format("Waiting for %u seconds.", seconds >= 2 ? seconds : 1u);
}

std::uint32_t relay_connector_t::wait_step_ms(std::uint32_t left_ms) {
  const std::uint32_t part = left_ms % 1000;
  return part ? part : std::min<std::uint32_t>(left_ms, 1000);
}

bool relay_connector_t::wait_between_passes() {
  std::uint32_t delay = wait_.next();
  attempt_.grow();
  logger_.info("next pass in %u ms", delay);
  wait_interrupt_ = false;
  status_.state = connect_state_t::state_waiting;
  bool quit = false;
  while (delay > 0) {
    status("waiting", wait_text(delay));
    const std::uint32_t step = wait_step_ms(delay);
    if (!sleep_(step)) {
      quit = true;
      break;
    }
    delay -= step;
    if (wait_interrupt_) break;
  }
  wait_interrupt_ = false;
  status_.state = connect_state_t::state_connecting;
  publish();
  return !quit;
}

void relay_connector_t::save_last_relay(config::config_provider_t& provider) {
  if (!current_relay_.is_usable()) return;
  relay_address_t entry;
  entry.address = net_address_t::host(current_relay_.host);
  for (std::size_t i = 0; i < current_relay_.ports.size() && i < 8; ++i)
    entry.address.add_port(current_relay_.ports[i]);
  provider.set(config::config_location_system, "tq.tqnet.last_relay", entry.to_string());
}

}  // namespace tqnet
