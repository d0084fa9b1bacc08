#include "account/info_cache_server.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "account/kits.h"
#include "base/logging/logger.h"
#include "rpc/apartments/local_storages.h"
#include "rpc/core/runtime.h"

namespace app {

namespace {

// How long the constructor waits for the thread to publish: a caller that
// tells the service of its store right after must find it published.
constexpr std::chrono::seconds publish_wait{20};

}  // namespace

// Set once the thread has tried to publish, whether or not it did.
struct account_info_cache_server_t::publish_state_t {
  std::mutex lock;
  std::condition_variable changed;
  bool tried = false;

  void set() {
    {
      std::lock_guard<std::mutex> guard(lock);
      tried = true;
    }
    changed.notify_all();
  }
};

namespace {

class serving_t final : public quiver::object_t<quiver::i_runtime_thread_target_t> {
 public:
  serving_t(account::i_account_info_cache_t* store, std::uint32_t user,
            std::shared_ptr<account_info_cache_server_t::publish_state_t> state)
      : store_(store), user_(user), state_(std::move(state)) {}

  void run(const quiver::unknown_ref_t&) override {
    base::logger_t logger("account_info");
    account::register_interfaces();
    const quiver::guid_t key = account_info_cache_key(user_);
    bool published = false;
    try {
      published =
          quiver::publish_locally(key, account::i_account_info_cache_t::interface_id, store_.get());
    } catch (const quiver::except_t& e) {
      logger.warning("account_info_cache: %s", quiver::result_name(e.code()));
    }
    if (!published) logger.warning("account_info_cache of user %u not registered", user_);
    state_->set();
    if (const quiver::runtime_ref_t runtime = quiver::get_runtime()) runtime->run();
    try {
      quiver::unpublish_locally(key);
    } catch (const quiver::except_t&) {
    }
    store_.reset();
  }

 private:
  base::auto_acquire_t<account::i_account_info_cache_t> store_;
  std::uint32_t user_;
  std::shared_ptr<account_info_cache_server_t::publish_state_t> state_;
};

}  // namespace

quiver::guid_t account_info_cache_key(std::uint32_t user) {
  const quiver::guid_t iid = account::i_account_info_cache_t::interface_id;
  return user == 0xffffffffu ? iid : quiver::per_user_key(iid, user);
}

base::auto_acquire_t<account::i_account_info_cache_t> find_account_info_cache(std::uint32_t user) {
  try {
    return quiver::query<account::i_account_info_cache_t>(
        quiver::find_locally(account_info_cache_key(user)).get());
  } catch (const quiver::except_t&) {
    return {};
  }
}

account_info_cache_server_t::account_info_cache_server_t(account::i_account_info_cache_t* store,
                                                         std::uint32_t user)
    : state_(std::make_shared<publish_state_t>()),
      thread_(quiver::create_runtime_thread(
          quiver::runtime_thread_target_ref_t(new serving_t(store, user, state_)),
          quiver::flag_interproc, nullptr)) {
  thread_->start();
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->changed.wait_for(guard, publish_wait, [this] { return state_->tried; })) {
    base::logger_t("account_info")
        .warning("account_info_cache of user %u is not published yet", user);
  }
}

account_info_cache_server_t::~account_info_cache_server_t() {
  thread_->stop();
  thread_->join();
}

}  // namespace app
