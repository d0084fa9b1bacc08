/*
 * Stamps feature use as events, sends them through one send function and keeps the consent record
 * in step with its setting. Each report goes through make, which adds time, sequence, user key and
 * instance, and then send_event, which attaches the current consent value. A consent change is
 * written to the setting, whose callback parses it back into record_. Locks are taken in the order
 * once_mutex_, consent_mutex_, send_mutex_; taking them in another order risks a deadlock.
 */
#include "app/telemetry/usage_reporter.h"

#include "app/ipc/ipc_endpoint.h"
#include "app/telemetry/consent_text.h"
#include "base/crypto/digest.h"
#include "base/crypto/random.h"
#include "base/error/exception.h"
#include "base/strings/text_number.h"
#include "base/time/time_values.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "protocol/service/role_packets.h"

namespace app {
namespace {

constexpr std::uint8_t control_category = 255;

// 1 to 65,534.
std::uint16_t draw_instance() { return static_cast<std::uint16_t>(1 + base::random_below(65534)); }

}  // namespace

usage_reporter_t::usage_reporter_t() : instance_(draw_instance()) {}

usage_reporter_t::~usage_reporter_t() { release_consent_setting(); }

std::uint16_t usage_reporter_t::user_key_of(const base::string_t& user_text) {
  const base::auto_blob_t digest = base::sha256(user_text.c_str(), user_text.length());
  const auto* bytes = static_cast<const std::uint8_t*>(digest.data());
  // Shifts make the result independent of the host's byte order: bytes ba 78 give 0xba | 0x7800 =
  // 0x78ba. With 16 bits, different texts can share a key, and a result of 0 makes init and
  // send_consent act as if there were no user.
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

base::string_t usage_reporter_t::once_key(usage_category_t pair, const base::string_t& name) {
  return name + base::string_t::format("%u%u", unsigned{pair.subcategory}, unsigned{pair.category});
}

void usage_reporter_t::init(ipc_endpoint_t* endpoint, const base::string_t& user_text,
                            config::config_provider_t* provider) {
  send_t send;
  // The endpoint is captured as a plain pointer, so it must live as long as events are sent.
  // Without one, send stays empty and send_event drops each event.
  if (endpoint) send = [endpoint](const tqnet::packet_t& packet) { return endpoint->send(packet); };
  init(std::move(send), user_text, provider);
}

void usage_reporter_t::init(send_t send, const base::string_t& user_text,
                            config::config_provider_t* provider) {
  user_key_ = user_key_of(user_text);
  provider_ = provider;
  enabled_ = read_enabled(provider);
  if (!enabled_) return;  // silent for the life of the process
  consent_record_t record;
  {
    std::lock_guard<std::recursive_mutex> lock(consent_mutex_);
    bind_consent(provider, true);
    parse_consent();
  }
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    // Installed before the block below, whose "user config moved" event would otherwise be
    // dropped.
    send_ = std::move(send);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(consent_mutex_);
    // The stored record belongs to another user key, or to none yet. It is taken over with its
    // value and time unchanged: "0,0,0,0" becomes "0,<key>,0,0". send_event calls consent(), which
    // locks consent_mutex_ again on this thread, so the mutex has to be recursive.
    if (user_key_ != 0 && record_.user_key != user_key_) {
      send_event(make({3, 1}, "user config moved", usage_payload_t().to_text()));
      record_.user_key = user_key_;
      consent_item_->set(consent_to_text(record_));
    }
    // Copied under the lock so that send_consent can work on it after the lock is released.
    record = record_;
  }
  send_consent(record);
}

bool usage_reporter_t::read_enabled(config::config_provider_t* provider) {
  return config::read_bool_setting(provider, "tq.features.telemetry", false);
}

// Callers hold consent_mutex_. The old item is dropped before the new one is made, so two
// callbacks are never bound at once; a null provider leaves no item at all.
void usage_reporter_t::bind_consent(config::config_provider_t* provider, bool with_callback) {
  consent_item_.reset();
  if (!provider) return;
  consent_item_ = std::make_unique<config::config_item_t<base::string_t>>(
      provider, config::config_location_user, "tq.telemetry.consent",
      with_callback ? config::config_callback_t(this, &usage_reporter_t::on_consent_changed)
                    : config::config_callback_t());
}

void usage_reporter_t::on_consent_changed() {
  std::lock_guard<std::recursive_mutex> lock(consent_mutex_);
  parse_consent();
}

// Callers hold consent_mutex_. With no item, or after a failed read, the empty text is still
// parsed, so an earlier choice does not linger in record_.
void usage_reporter_t::parse_consent() {
  base::string_t text;
  if (consent_item_) {
    try {
      text = consent_item_->get();
    } catch (const base::exception_t&) {
      // logged by the item; counts as no consent
    }
  }
  consent_from_text(text, record_);  // "0" and bad texts: fields read so far, value 0
}

usage_event_ref_t usage_reporter_t::make(usage_category_t pair, const base::string_t& name,
                                         const base::string_t& payload_text) {
  usage_event_ref_t event(new usage_event_t);
  event->time = base::wall_clock_us();
  // The atomic increment gives threads distinct counts, but the field keeps the low 16 bits: the
  // first event gets 1, the 65,535th 65535 and the next one 0. The number is used up even if the
  // send then drops the event.
  event->sequence = static_cast<std::uint16_t>(++counter_);
  event->user_key = user_key_;
  event->instance = instance_;
  event->category = pair.category;
  event->subcategory = pair.subcategory;
  event->name = name;
  event->payload = payload_text;
  return event;
}

void usage_reporter_t::send_event(const usage_event_ref_t& event) {
  // Consent is read before send_mutex_ is taken. init calls this function while holding
  // consent_mutex_, so locking the two the other way round here could deadlock.
  const usage_event_packet_t packet(event, consent());
  std::lock_guard<std::mutex> lock(send_mutex_);
  // Runs under send_mutex_, which is not recursive: the send function must not report through this
  // same reporter.
  if (send_) send_(packet);  // a link that is not up drops it
}

void usage_reporter_t::report(usage_category_t pair, const base::string_t& name,
                              const base::string_t& pairs) {
  if (!enabled_) return;
  send_event(make(pair, name, usage_payload_t::from_pairs(pairs).to_text()));
}

void usage_reporter_t::report_payload(usage_category_t pair, const base::string_t& name,
                                      const usage_payload_t& payload) {
  if (!enabled_) return;
  send_event(make(pair, name, payload.to_text()));
}

void usage_reporter_t::report_once(usage_category_t pair, const base::string_t& name,
                                   const usage_payload_t& payload) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(once_mutex_);
  // The key is recorded before the send, so an event that is dropped is not tried again. A
  // disabled reporter returns earlier and uses up no key.
  if (!once_keys_.insert(once_key(pair, name)).second) return;
  send_event(make(pair, name, payload.to_text()));
}

void usage_reporter_t::report_once_text(usage_category_t pair, const base::string_t& name,
                                        const base::string_t& pairs) {
  report_once(pair, name, usage_payload_t::from_pairs(pairs));
}

void usage_reporter_t::send_consent(const consent_record_t& record) {
  if (user_key_ == 0) return;
  usage_payload_t payload;
  payload.add("consent", consent_to_text(record));
  send_event(make({control_category, 0}, "consent_update", payload.to_text()));
}

std::uint32_t usage_reporter_t::set_consent(std::uint32_t value) {
  if (!enabled_) return 0;
  consent_record_t record;
  std::uint32_t previous = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(consent_mutex_);
    // Read under the same lock as the write below, so no other caller's choice can slip in between
    // the value returned and the one it replaces.
    previous = record_.value;
    record = {0, user_key_, base::wall_clock_us(), value};
    // The record in memory follows through the setting's callback.
    if (consent_item_) consent_item_->set(consent_to_text(record));
  }
  // Sent after the setting was written, so the event goes out with the new value once the callback
  // has updated record_.
  send_consent(record);
  return previous;
}

std::uint32_t usage_reporter_t::consent() {
  if (!enabled_) return 0;
  std::lock_guard<std::recursive_mutex> lock(consent_mutex_);
  return record_.value;
}

void usage_reporter_t::apply_carried_consent(std::uint32_t value,
                                             config::config_provider_t* provider) {
  if (provider) {
    std::lock_guard<std::recursive_mutex> lock(consent_mutex_);
    // Bound before set_consent, which writes through this item. If init has not run, user_key_ is
    // 0: the choice is stored but no event is sent, and a later init with a nonzero key takes the
    // record over.
    bind_consent(provider, true);
    enabled_ = read_enabled(provider);
  }
  set_consent(value);
}

std::uint32_t usage_reporter_t::consent_for_view(config::config_provider_t* provider) {
  std::lock_guard<std::recursive_mutex> lock(consent_mutex_);
  if (provider) {
    // Bound without a callback, so record_ holds what is parsed here and does not follow later
    // changes. Unlike consent(), this gives the stored value even while the reporter is disabled.
    bind_consent(provider, false);
    parse_consent();
  }
  return record_.value;
}

void usage_reporter_t::release_consent_setting() {
  std::lock_guard<std::recursive_mutex> lock(consent_mutex_);
  // Ends the callback along with the item; record_ keeps its last value. A second call, such as
  // the destructor's, finds nothing to drop.
  consent_item_.reset();
}

}  // namespace app
