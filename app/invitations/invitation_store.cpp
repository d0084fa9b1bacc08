#include "app/invitations/invitation_store.h"

#include <algorithm>
#include <cstring>

#include "base/time/time_values.h"
#include "config/store/config_location.h"

namespace app {

invitation_store_t::invitation_store_t(config::config_provider_t* provider,
                                       i_invitation_profiles_t* profiles, clock_t clock)
    : logger_("invitation_store"),
      provider_(provider),
      profiles_(profiles),
      clock_(std::move(clock)),
      blobs_(provider) {
  blobs_.set_location(config::config_location_user);
  blobs_.set_plain(false);
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    load(created_);
    load(received_);
  }
  prune();
  clear_profile_tokens();
  if (provider_ == nullptr) return;
  for (const char* key : {created_key, received_key}) provider_->add_listener(key, &on_change_);
}

invitation_store_t::~invitation_store_t() {
  if (provider_ != nullptr) provider_->remove_listener_everywhere(&on_change_);
  prune();
  clear_profile_tokens();
}

std::uint64_t invitation_store_t::now() const { return clock_ ? clock_() : base::wall_clock_us(); }

void invitation_store_t::load(list_t& list) {
  list.items.clear();
  if (provider_ == nullptr) return;
  const base::auto_blob_t bytes = blobs_.read(list.key);
  if (!bytes.is_valid() || bytes.size() == 0) return;
  // The narrow text up to its terminating zero, or all of it without one.
  const char* text = reinterpret_cast<const char*>(bytes.data());
  const std::size_t length = ::strnlen(text, bytes.size());
  list.items = invitation_list_from_text(
      base::string_t(base::string_t::native, text, static_cast<std::int64_t>(length)));
}

void invitation_store_t::save(list_t& list) {
  if (provider_ == nullptr) return;
  const base::string_t text = invitation_list_text(list.items);
  const std::size_t length = std::strlen(text.c_str());
  base::auto_blob_t bytes(static_cast<std::uint32_t>(length + 1));
  std::memcpy(bytes.data(), text.c_str(), length);
  bytes.data()[length] = 0;
  if (!blobs_.write(list.key, bytes)) logger_.warning("Could not store %s", list.key);
}

void invitation_store_t::prune(list_t& list) {
  const std::uint64_t at = now();
  std::erase_if(list.items, [at](const invitation_t& record) { return record.expired(at); });
  save(list);
}

void invitation_store_t::prune() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  prune(created_);
  prune(received_);
}

void invitation_store_t::clear_profile_tokens() {
  if (profiles_ == nullptr) return;
  const invitation_list_t created = this->created();
  for (const base::auto_blob_t& id : profiles_->invitation_ids()) {
    const bool held = std::any_of(created.begin(), created.end(),
                                  [&](const invitation_t& record) { return record.has_token(id); });
    if (!held) profiles_->remove_invitation(id);
  }
}

void invitation_store_t::on_changed() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  load(created_);
  load(received_);
}

bool invitation_store_t::consume_created(const base::auto_blob_t& token, std::uint32_t client_id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto& items = created_.items;
  const auto found = std::find_if(items.begin(), items.end(), [&](const invitation_t& record) {
    return record.has_token(token);
  });
  if (found == items.end()) {
    logger_.info("A presented invitation token matches no created invitation");
    return false;
  }
  if (found->client_id != client_id || found->expired(now())) {
    logger_.info("Invitation refused for client %u: %s", client_id, found->to_log_text().c_str());
    return false;
  }
  logger_.info("Invitation accepted: %s", found->to_log_text().c_str());
  items.erase(found);
  save(created_);
  return true;
}

invitation_list_t invitation_store_t::created() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return created_.items;
}

invitation_list_t invitation_store_t::received() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return received_.items;
}

void invitation_store_t::add_created(const invitation_t& invitation) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  created_.items.push_back(invitation);
  save(created_);
}

void invitation_store_t::add_received(const invitation_t& invitation) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  received_.items.push_back(invitation);
  save(received_);
}

void invitation_store_t::remove(list_t& list, const base::auto_blob_t& token) {
  std::erase_if(list.items, [&](const invitation_t& record) { return record.has_token(token); });
  save(list);
}

void invitation_store_t::remove_created(const base::auto_blob_t& token) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  remove(created_, token);
}

void invitation_store_t::remove_received(const base::auto_blob_t& token) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  remove(received_, token);
}

}  // namespace app
