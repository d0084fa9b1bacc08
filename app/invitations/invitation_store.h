#pragma once
// The invitations this user created and those it received, kept in
// "user.conf" as hex text of their list text. Expired ones are pruned when
// a store opens and closes; a created one is consumed when its peer
// presents the token, so each token admits once. Lists reload on every
// change of their key, from this process or another.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "config/store/config_blob_store.h"
#include "config/store/config_listener.h"
#include "config/store/config_provider.h"
#include "protocol/service/invitation_record.h"

namespace app {

// The permission profiles kept per invitation token.
class i_invitation_profiles_t {
 public:
  virtual ~i_invitation_profiles_t() = default;
  virtual std::vector<base::auto_blob_t> invitation_ids() = 0;
  virtual void remove_invitation(const base::auto_blob_t& id) = 0;
};

class invitation_store_t {
 public:
  static constexpr const char* created_key = "tq.invite.created_list_encrypted";
  static constexpr const char* received_key = "tq.invite.received_list_encrypted";

  using clock_t = std::function<std::uint64_t()>;  // microseconds since 1970

  // `profiles` may be null; `clock` empty means the wall clock.
  invitation_store_t(config::config_provider_t* provider, i_invitation_profiles_t* profiles,
                     clock_t clock = {});
  ~invitation_store_t();
  invitation_store_t(const invitation_store_t&) = delete;
  invitation_store_t& operator=(const invitation_store_t&) = delete;

  // True once per token: a created, unexpired invitation for `client_id`
  // holding it, which is then removed and the list saved.
  bool consume_created(const base::auto_blob_t& token, std::uint32_t client_id);

  invitation_list_t created() const;
  invitation_list_t received() const;
  // Appends and saves.
  void add_created(const invitation_t& invitation);
  void add_received(const invitation_t& invitation);
  // Removes every invitation of the list holding `token`, then saves.
  void remove_created(const base::auto_blob_t& token);
  void remove_received(const base::auto_blob_t& token);

  void prune();

 private:
  struct list_t {
    const char* key;
    invitation_list_t items;
  };

  void load(list_t& list);
  void save(list_t& list);
  void prune(list_t& list);
  void remove(list_t& list, const base::auto_blob_t& token);
  void clear_profile_tokens();
  void on_changed();
  std::uint64_t now() const;

  base::logger_t logger_;
  config::config_provider_t* provider_;
  i_invitation_profiles_t* profiles_;
  clock_t clock_;
  config::config_blob_store_t blobs_;
  // Reloads arrive on the thread that changed the setting, which may be
  // a watcher's; a save's own reload comes back on the saving thread.
  mutable std::recursive_mutex lock_;
  list_t created_{created_key, {}};
  list_t received_{received_key, {}};
  config::config_callback_t on_change_{this, &invitation_store_t::on_changed};
};

}  // namespace app
