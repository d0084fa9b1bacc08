#include "app/controlled/controlled_side_app.h"

#include <algorithm>

namespace app {

controlled_side_app_t::controlled_side_app_t()
    : app_base_t(config_user_file), service_client_t(config_host_t::provider()) {}

controlled_side_app_t::controlled_side_app_t(platform::main_queue_t& queue,
                                             permission_profiles_factory_t permission_profiles)
    : app_base_t(queue, config_user_file, std::move(permission_profiles)),
      service_client_t(config_host_t::provider()) {}

controlled_side_app_t::~controlled_side_app_t() = default;

void controlled_side_app_t::add_session(incoming_session_t* session) {
  if (session == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(sessions_lock_);
  sessions_.push_back(session);
}

bool controlled_side_app_t::remove_session(incoming_session_t* session, std::size_t* remaining) {
  std::lock_guard<std::recursive_mutex> guard(sessions_lock_);
  const auto found = std::find(sessions_.begin(), sessions_.end(), session);
  const bool listed = found != sessions_.end();
  if (listed) sessions_.erase(found);
  if (remaining != nullptr) *remaining = sessions_.size();
  return listed;
}

std::size_t controlled_side_app_t::session_count() {
  std::lock_guard<std::recursive_mutex> guard(sessions_lock_);
  return sessions_.size();
}

std::vector<incoming_session_t*> controlled_side_app_t::sessions() {
  std::lock_guard<std::recursive_mutex> guard(sessions_lock_);
  return sessions_;
}

}  // namespace app
