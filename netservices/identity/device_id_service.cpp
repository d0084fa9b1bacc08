#include "netservices/identity/device_id_service.h"

#include <cstdlib>

#include "app/objects/cache_directory.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "net/packet_msg.h"
#include "net/packet_registration.h"
#include "pluginhost/cache.h"

namespace tqnet {

namespace {

// Both retry timers: 1, 5, 25, 125 s ... at most 12 hours.
const fiber::retry_policy_t retry_policy{0, 0, 5, 43200000};
// No growth; at most 625 s.
const fiber::retry_policy_t revalidation_policy{};

}  // namespace

device_id_service_t::device_id_service_t(const main_relay_conn_ref_t& relay,
                                         const device_identity_t& identity,
                                         const device_id_settings_t& settings,
                                         const device_id_options_t& options)
    : network_service_t(true, "device_id", true),
      logger_("device_id"),
      relay_(relay),
      identity_(identity),
      settings_(settings),
      options_(options) {
  if (identity_.installation_id.length() != 32) {
    logger_.error("The installation id has %u characters, not 32; it is used as it is",
                  identity_.installation_id.length());
  }
}

device_id_service_t::~device_id_service_t() = default;

void device_id_service_t::on_started() {
  logger_.info("Device identity service started");
  validate_retry_ = std::make_unique<fiber::retry_timer_t>(retry_policy);
  request_retry_ = std::make_unique<fiber::retry_timer_t>(retry_policy);
  revalidation_ = std::make_unique<fiber::retry_timer_t>(revalidation_policy);
  for (auto* timer : {validate_retry_.get(), request_retry_.get(), revalidation_.get()})
    timer->set_divisor(options_.time_divisor);
  if (relay_) {
    if (!filter_added_) {
      relay_->events().add_filter(std::make_unique<reply_filter_of_t<device_record_reply_t>>(),
                                  relay_->actor());
      filter_added_ = true;
    }
    relay_->add_listener(fiber());
  }
  current_hash_ = device_report_digest(device_report(identity_));
}

void device_id_service_t::on_stopped() {
  if (relay_) relay_->remove_listener(fiber(), true);
  validate_retry_.reset();
  request_retry_.reset();
  revalidation_.reset();
  logger_.info("Device identity service stopped");
}

void device_id_service_t::post_self(fiber::msg_t* msg) {
  fiber::post(fiber().get(), fiber::msg_ref_t(msg));
}

void device_id_service_t::handle_message(const fiber::msg_ref_t& msg) {
  if (fiber::msg_cast<packet_conn_t::connect_msg_t>(msg)) {
    on_relay_connected();
  } else if (fiber::msg_cast<validate_msg_t>(msg)) {
    validate();
  } else if (const auto* request = fiber::msg_cast<request_new_msg_t>(msg)) {
    request_new(request->force);
  } else if (fiber::msg_match<fiber::retry_timer_t::expired_t>(validate_retry_.get(), msg) ||
             fiber::msg_match<fiber::retry_timer_t::expired_t>(revalidation_.get(), msg)) {
    post_self(new validate_msg_t());
  } else if (fiber::msg_match<fiber::retry_timer_t::expired_t>(request_retry_.get(), msg)) {
    post_self(new request_new_msg_t(false));
  }
}

void device_id_service_t::on_relay_connected() {
  device_id_record_t record;
  const bool has_id = load_record(record) && !record.device_id.empty();
  if (current_hash_ == stored_hash()) {
    post_self(new validate_msg_t());
  } else {
    post_self(new request_new_msg_t(!has_id));
  }
}

base::auto_acquire_t<device_record_t> device_id_service_t::request_of(std::uint8_t kind) const {
  base::auto_acquire_t<device_record_t> request(new device_record_t());
  request->kind = kind;
  if (settings_.custom_build) {
    request->flags |= device_id_flag_custom_client;
    request->text = settings_.custom_client_id;
  }
  return request;
}

result_t device_id_service_t::exchange(const base::auto_acquire_t<device_record_t>& request,
                                       std::uint8_t kind,
                                       base::auto_acquire_t<device_record_reply_t>& reply) {
  if (!relay_) return result_t::from_result_code(result_invalid_state);
  packet_ref_t got;
  result_t result =
      relay_->send_request_and_wait(request, got, base::auto_blob_t(), options_.reply_timeout_ms);
  if (got) {
    reply = packet_from_ref<device_record_reply_t>(got);
    if (!reply) result = result_t::from_result_code(result_protocol_error);
  }
  if (!result_is_success(result)) {
    logger_.warning("Device id %s failed: %s", kind == device_id_new ? "request" : "validation",
                    result_to_string(result).c_str());
    return result;
  }
  if (!reply || reply->kind != kind) {
    logger_.warning("Device id reply of kind %u to a request of kind %u",
                    reply ? reply->kind : 0xffu, kind);
    return result_t::from_result_code(result_protocol_error);
  }
  return result;
}

void device_id_service_t::validate() {
  device_id_record_t record;
  load_record(record);
  logger_.info("Validating the device id \"%s\"", record.device_id.c_str());
  auto request = request_of(device_id_validate);
  request->byte = record.tag;
  request->blob = record.credential;
  base::auto_acquire_t<device_record_reply_t> reply;
  if (!result_is_success(exchange(request, device_id_validate, reply))) {
    validate_retry_->start(0);
    return;
  }
  validate_retry_->stop();
  // A success starts the pauses afresh: one failure months later waits 1 s.
  validate_retry_->reset_attempts();
  logger_.info("The device id is %s", reply->flag ? "valid" : "invalid");
  if (reply->flag) {
    revalidation_->start(reply->value);
  } else {
    post_self(new request_new_msg_t(true));
  }
}

void device_id_service_t::request_new(bool force) {
  if (force) {
    set_stored_hash(0);
    logger_.info("A new device id is requested");
  }
  const device_report_t report = device_report(identity_);
  current_hash_ = device_report_digest(report);
  device_id_record_t got;
  std::uint32_t interval_ms = 0;
  if (current_hash_ == stored_hash()) {
    logger_.info("The identity report is registered already");
  } else {
    auto request = request_of(device_id_new);
    for (const auto& [key, value] : report) {
      request->entries.push_back({base::string_t(base::string_t::native, key.data(),
                                                 static_cast<std::int64_t>(key.size())),
                                  base::string_t(base::string_t::native, value.data(),
                                                 static_cast<std::int64_t>(value.size()))});
    }
    base::auto_acquire_t<device_record_reply_t> reply;
    if (!result_is_success(exchange(request, device_id_new, reply))) {
      request_retry_->start(0);
      return;
    }
    got.tag = reply->byte;
    got.device_id = reply->text;
    got.credential = reply->blob;
    interval_ms = reply->value;
  }
  if (!store_record(got)) {
    logger_.error("The device id record could not be stored");
    request_retry_->start(0);
    return;
  }
  request_retry_->stop();
  request_retry_->reset_attempts();
  set_stored_hash(current_hash_);
  logger_.info("Device id \"%s\" stored; validated again in %u s", got.device_id.c_str(),
               interval_ms / 1000);
  revalidation_->start(interval_ms);
}

bool device_id_service_t::load_record(device_id_record_t& record) {
  try {
    const spine::cache_service_ref_t cache = app::find_cache_service();
    if (!cache) return false;
    const spine::cache_ref_t entry = cache->cache_open(spine::cache_type_global, entry_name);
    return entry && device_id_record_t::decode(entry->cache_read(), record);
  } catch (const quiver::except_t& e) {
    logger_.warning("The device id record cannot be read: %s", quiver::result_name(e.code()));
    return false;
  }
}

bool device_id_service_t::store_record(const device_id_record_t& record) {
  try {
    const spine::cache_service_ref_t cache = app::find_cache_service();
    if (!cache) return false;
    const spine::cache_ref_t entry = cache->cache_open(spine::cache_type_global, entry_name);
    return entry && entry->cache_write(record.encode());
  } catch (const quiver::except_t& e) {
    logger_.warning("The device id record cannot be written: %s", quiver::result_name(e.code()));
    return false;
  }
}

std::uint32_t device_id_service_t::stored_hash() const {
  base::string_t text;
  if (settings_.provider == nullptr || !settings_.provider->get(hash_key, text)) return 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\0' && value <= 0xffffffffu
             ? static_cast<std::uint32_t>(value)
             : 0;
}

void device_id_service_t::set_stored_hash(std::uint32_t hash) {
  if (settings_.provider == nullptr) return;
  if (!settings_.provider->set(config::config_location_system, hash_key,
                               base::string_t::format("%u", hash))) {
    logger_.error("%s cannot be written", hash_key);
  }
}

}  // namespace tqnet
