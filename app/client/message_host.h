#pragma once
// What the message system needs of its process's service client, and the
// listener of the service's fetch results (0x3e) that it is.

#include <cstdint>

#include "app/client/account_client.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"

namespace app {

class download_listener_t {
 public:
  virtual ~download_listener_t() = default;
  // Status 1: directory/name is complete; 0 and 2: still under way; any
  // other: failed.
  virtual void on_download(const base::string_t& name, const base::string_t& directory,
                           std::uint8_t status, std::uint32_t value) = 0;
};

// What the message system needs of its process's service client.
class i_message_host_t {
 public:
  virtual ~i_message_host_t() = default;
  // Empty while there is no signed-in account (or the feature is off).
  virtual base::auto_blob_t message_account_token() = 0;
  virtual std::uint32_t add_account_listener(account_listener_t* listener) = 0;
  virtual void remove_account_listener(std::uint32_t id) = 0;
  virtual void add_download_listener(download_listener_t* listener) = 0;
  virtual void remove_download_listener(download_listener_t* listener) = 0;
  // Asks the service for the named image in `directory`; false when unsent.
  virtual bool fetch_resource(const base::string_t& name, const base::string_t& directory) = 0;
};

}  // namespace app
