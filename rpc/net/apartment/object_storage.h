#pragma once
// The network object storage: what applications use of the network
// apartment. Publishes local objects on the machine's network RPC service,
// fetches what peer machines published, and reports the registration.
// The apartment supplies its state through the protected operations.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "base/logging/logger.h"
#include "rpc/net/interfaces/listener.h"
#include "rpc/net/interfaces/service.h"

namespace quiver_impl {

class i_tqnet_object_storage_t : public quiver::i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x951b20cfe9d2c4bbull, 0x9ce805b3ca9b6b07ull};
  virtual bool set_object(const guid_t& storage_id, const guid_t& iid,
                          const quiver::unknown_ref_t& object) = 0;
  virtual bool unset_object(const guid_t& storage_id) = 0;
  virtual quiver::unknown_ref_t get_object(const guid_t& storage_id, std::uint64_t peer) = 0;
  virtual std::uint64_t get_current_address() = 0;
  virtual void reset_tqnet_listener(const base::auto_acquire_t<quiver::i_tqnet_listener_t>& l) = 0;
  virtual void tqnet_connect() = 0;
  virtual bool is_tqnet_connected() = 0;
  virtual connection_info_t get_tqnet_connection_info(std::uint64_t peer) = 0;
  virtual connection_info_t get_tqnet_connection_info(const quiver::unknown_ref_t& object) = 0;
  virtual void register_tqnet_service_observer(i_rpc_flags_t* observer) = 0;
  virtual void remove_tqnet_service_observer(i_rpc_flags_t* observer) = 0;
};

class tqnet_object_storage_t : public i_tqnet_object_storage_t,
                               public quiver_debug::i_tqnet_connection_lifecycle_t {
 public:
  bool set_object(const guid_t& storage_id, const guid_t& iid,
                  const quiver::unknown_ref_t& object) override;
  bool unset_object(const guid_t& storage_id) override;
  quiver::unknown_ref_t get_object(const guid_t& storage_id, std::uint64_t peer) override;
  std::uint64_t get_current_address() override;
  void reset_tqnet_listener(const base::auto_acquire_t<quiver::i_tqnet_listener_t>& l) override;
  void tqnet_connect() override;
  bool is_tqnet_connected() override;
  connection_info_t get_tqnet_connection_info(std::uint64_t peer) override;
  connection_info_t get_tqnet_connection_info(const quiver::unknown_ref_t& object) override;
  void register_tqnet_service_observer(i_rpc_flags_t* observer) override;
  void remove_tqnet_service_observer(i_rpc_flags_t* observer) override;
  bool is_connection_expired(const std::uint64_t& client_id) override;

  // For the apartment: the listener of registration changes, the observers
  // told when the service goes, and the clean-up of pre_close.
  base::auto_acquire_t<quiver::i_tqnet_listener_t> tqnet_listener() const { return listener_; }
  void tell_service_observers(std::uint32_t flags);
  // A copy of the service observers, taken before the set may be emptied.
  std::vector<base::auto_acquire_t<i_rpc_flags_t>> service_observers() const;
  void clear_storage_listeners();
  std::size_t service_observer_count() const { return observers_.size(); }

 protected:
  tqnet_object_storage_t() : logger_("quiver_tqnet") {}
  ~tqnet_object_storage_t() override = default;

  // Throw thread_assertion_failure off the owner, rpc_apartment_closed
  // (with an error line) on a closing apartment.
  virtual void storage_owner_check(const char* name) = 0;
  virtual void storage_closed_check(const char* name) = 0;
  virtual bool storage_closing() = 0;
  // 0 while the machine is not registered with the relay network.
  virtual std::uint64_t registered_client_id() = 0;
  // The own address with process id and client id filled in.
  virtual quiver::rpc_address_t completed_own_address() = 0;
  virtual tqnet_service_ref_t storage_service() = 0;
  virtual base::auto_acquire_t<quiver_debug::i_tqnet_connection_lifecycle_t>
  storage_lifecycle() = 0;
  // A use of the connection to the peer (may connect and wait), and its end.
  virtual tqnet_connection_ref_t take_connection_use(std::uint64_t peer) = 0;
  virtual void release_connection_use(std::uint64_t peer) = 0;
  // A proxy of a peer's object; the owner counts a reference for us.
  virtual quiver::unknown_ref_t make_peer_stub(const quiver::object_ref_t& ref) = 0;

  // The object this apartment published under the word, if any.
  quiver::unknown_ref_t find_published(std::uint64_t word) const;

  base::logger_t logger_;

 private:
  base::auto_acquire_t<quiver::i_tqnet_listener_t> listener_;
  std::map<i_rpc_flags_t*, base::auto_acquire_t<i_rpc_flags_t>> observers_;
  // Word -> object of what set_object published, with its storage ids.
  struct published_t {
    quiver::unknown_ref_t object;
    std::set<guid_t> ids;
  };
  std::map<std::uint64_t, published_t> published_;
};

}  // namespace quiver_impl
