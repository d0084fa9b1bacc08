#pragma once
// The service's table of live IPC links: who is connected (role, user,
// process), which links serve accept-support processes, and how many links
// of each user have not sent their first packet yet. The core and every
// link's fiber reach the local clients through it. Scheduler thread only.

#include <cstdint>
#include <list>
#include <map>
#include <set>

#include "app/ipc/ipc_process_table.h"
#include "base/process/process.h"
#include "base/strings/string.h"
#include "fiber/fiber.h"
#include "service/core/service_messages.h"

namespace app {

// One live IPC connection fiber (added by the link's handler).
struct ipc_connection_entry_t {
  fiber::fiber_ref_t fiber;
  base::string_t name;
  base::upid_t process;
  std::int32_t role = 0;
  std::uint32_t sub_id = 0;
};

class ipc_registry_t {
 public:
  static constexpr std::uint32_t any_sub_id = 0xffffff;

  // The service's own fiber hears of every settings change, and of a
  // client's change when its user is `own_user` (the files the service
  // reads); null: none.
  void set_service_fiber(fiber::fiber_t* fiber, std::uint32_t own_user);

  std::list<ipc_connection_entry_t>& connections() { return connections_; }
  // The fibers of the links that serve accept-support processes: each is a
  // frontend of its user beside the ordinary one and never counts as it.
  std::set<const fiber::fiber_t*>& accept_links() { return accept_links_; }

  // send_packet_msg_t to the first (or, with `all`, every) link of the role
  // and user (any_sub_id: any user); false when none matched.
  bool send_to_processes(std::int32_t role, std::uint32_t sub_id,
                         const service_packet_ref_t& packet, bool all);
  bool send_to_process(const ipc_process_info_t& key, const service_packet_ref_t& packet);
  bool forward_to_process(std::int32_t role, std::uint32_t sub_id, std::uint32_t session_id,
                          const service_packet_ref_t& packet);
  // settings_update_msg_t to every link but `excluded` (may be null), then
  // to the service's fiber.
  void broadcast_settings_update(std::uint32_t location, fiber::fiber_t* excluded);
  // The same for a change a client of `user` reported: the settings files
  // it may write are its user's, so only that user's links hear of it, and
  // the service's fiber when the service reads that user's files. Root's
  // change reaches all.
  void broadcast_user_settings_update(std::uint32_t user, std::uint32_t location,
                                      fiber::fiber_t* excluded);

  // The first live link of this role and user, or null. An entry without a
  // fiber ends the search. `accept` picks among the accept-support links,
  // otherwise they are passed over: neither kind stands in for the other.
  ipc_connection_entry_t* running_instance(std::int32_t role, std::uint32_t user, bool accept);

  // A new link of `uid` that has not spoken yet: counted, unless the user
  // has `limit` such links already (false then).
  bool add_silent_link(std::uint32_t uid, std::uint32_t limit);
  // How many links of `uid` have not spoken yet.
  std::uint32_t silent_links(std::uint32_t uid) const;
  // The link spoke or ended: the user's count goes down by one.
  void end_silent_link(std::uint32_t uid);

 private:
  std::list<ipc_connection_entry_t> connections_;
  std::set<const fiber::fiber_t*> accept_links_;
  std::map<std::uint32_t, std::uint32_t> silent_links_;
  fiber::fiber_t* service_fiber_ = nullptr;
  std::uint32_t own_user_ = 0;
};

// Lists the current fiber as an accept-support link while it serves one.
class accept_link_t {
 public:
  accept_link_t(ipc_registry_t& registry, bool on);
  ~accept_link_t();
  accept_link_t(const accept_link_t&) = delete;
  accept_link_t& operator=(const accept_link_t&) = delete;

 private:
  ipc_registry_t* registry_;
};

}  // namespace app
