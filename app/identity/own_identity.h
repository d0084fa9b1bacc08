#pragma once
// The identity this machine and its user show to others (client id, alias,
// display name, picture), rebuilt from six settings whenever one changes.
// Any thread: rebuilds run on the thread that reports a setting change.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "config/store/config_item.h"
#include "protocol/records/user_identity.h"

namespace app {

class i_own_identity_listener_t {
 public:
  virtual ~i_own_identity_listener_t() = default;
  virtual void identity_changed() = 0;
};

class own_identity_t {
 public:
  // PNG bytes of the picture "tq.privacy.image.show" names (1 the account's
  // picture, 2 "user.png" of the user data, else the default picture); an
  // empty blob or a base::exception_t when there is none.
  using picture_source_t = std::function<base::auto_blob_t(std::uint32_t show)>;
  // The console user's name (a seam for tests).
  using user_name_source_t = std::function<base::string_t()>;

  // Without a picture source the identity never carries a picture.
  own_identity_t(i_own_identity_listener_t* listener, config::config_provider_t* provider,
                 picture_source_t pictures = picture_source_t(),
                 user_name_source_t user_name = user_name_source_t());
  ~own_identity_t();
  own_identity_t(const own_identity_t&) = delete;
  own_identity_t& operator=(const own_identity_t&) = delete;

  // From now on rebuilds notify the listener (this one too).
  void start();
  user_identity_t identity() const;

  // "tq.privacy.name" when "tq.privacy.name.show" is 2, else the console
  // user's name.
  static base::string_t display_name_of(config::config_provider_t* provider,
                                        const user_name_source_t& user_name = user_name_source_t());
  // Display name, else alias, else the client id, else "-".
  static base::string_t shown_name(const user_identity_t& identity);

 private:
  void rebuild();
  void update_picture();

  base::logger_t logger_;
  bool started_ = false;
  i_own_identity_listener_t* listener_;
  config::config_provider_t* provider_;
  picture_source_t pictures_;
  user_name_source_t user_name_;
  mutable std::recursive_mutex mutex_;
  user_identity_t identity_;
  std::vector<std::unique_ptr<config::config_item_t<base::string_t>>> items_;
};

}  // namespace app
