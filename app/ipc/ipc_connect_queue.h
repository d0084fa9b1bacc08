#pragma once
// The connect queue of a listening process: 776 bytes of shared memory, a
// count and 32 requests of 24 bytes, oldest first, native byte order. The
// requester of a link posts {its identity, its read and write mailbox}; the
// listener takes the requests in order.
//
// Beside the queue the listener keeps a credential gate (a UNIX-domain
// socket): a requester presents its request there before posting it, so
// the listener learns the requester's pid and uid from the kernel and
// never from the queue, which every poster may write.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/ipc/ipc_credentials.h"
#include "app/ipc/ipc_names.h"
#include "app/ipc/ipc_peer.h"
#include "base/logging/logger.h"
#include "base/process/named_event.h"
#include "base/process/process.h"
#include "base/process/process_mutex.h"
#include "base/process/shared_memory.h"

namespace app {

struct ipc_connect_request_t {
  std::uint32_t pid = 0;
  std::uint32_t padding = 0;
  std::uint64_t tag = 0;
  std::uint32_t read_mailbox = 0;   // the accepting side writes into it
  std::uint32_t write_mailbox = 0;  // the accepting side reads from it

  base::upid_t process() const { return base::upid_t(pid, tag); }
  friend bool operator==(const ipc_connect_request_t&, const ipc_connect_request_t&) = default;
};
static_assert(sizeof(ipc_connect_request_t) == 24);
static_assert(offsetof(ipc_connect_request_t, tag) == 8);
static_assert(offsetof(ipc_connect_request_t, read_mailbox) == 16);
static_assert(offsetof(ipc_connect_request_t, write_mailbox) == 20);

struct ipc_connect_queue_layout_t {
  std::uint32_t count;
  std::uint32_t reserved;
  ipc_connect_request_t requests[32];
};
static_assert(sizeof(ipc_connect_queue_layout_t) == 776);

// The queue's rules over its raw bytes; the caller holds the queue mutex.
// A count above 32 (another process scribbled on the queue) empties it.
struct ipc_connect_queue_bytes_t {
  static constexpr std::uint32_t capacity = 32;
  static constexpr std::uint32_t byte_size = sizeof(ipc_connect_queue_layout_t);

  explicit ipc_connect_queue_bytes_t(void* bytes)
      : layout(static_cast<ipc_connect_queue_layout_t*>(bytes)) {}
  // False when the queue holds 32 requests already.
  bool post(const ipc_connect_request_t& request);
  std::optional<ipc_connect_request_t> take();

  ipc_connect_queue_layout_t* layout;
};

class ipc_connect_queue_t {
 public:
  ipc_connect_queue_t();
  ~ipc_connect_queue_t();
  ipc_connect_queue_t(const ipc_connect_queue_t&) = delete;
  ipc_connect_queue_t& operator=(const ipc_connect_queue_t&) = delete;

  // The listener: opens its own queue, creating it when missing, and its
  // credential gate.
  bool listen(const ipc_scope_t& scope, const base::upid_t& owner);
  // A requester: opens the queue of a listening process, which must exist
  // and belong to root, this user or `owner_uid`.
  bool open(const ipc_scope_t& scope, const base::upid_t& owner, std::uint32_t owner_uid);

  enum post_result_t { posted, full, refused };
  // Presents the request at the listener's gate, then queues it.
  post_result_t post(const ipc_connect_request_t& request);
  // The oldest request with the requester's verified identity; a request
  // whose requester the gate cannot vouch for comes with none.
  struct taken_t {
    ipc_connect_request_t request;
    std::optional<ipc_peer_t> peer;
  };
  std::optional<taken_t> take();
  // Requests waiting (a count above 32 reads as none).
  std::uint32_t pending();
  // The listener also removes the queue's names.
  void close();

  bool is_open() const { return memory_.is_open(); }
  base::named_event_t& event() { return event_; }
  const base::system_object_name_t& name() const { return name_; }
  void* bytes() const { return memory_.is_open() ? memory_.data() : nullptr; }

  // Removes the names of the queue of `owner` (a dead process's).
  static void remove(const ipc_scope_t& scope, const base::upid_t& owner);

 private:
  bool open_objects(const ipc_scope_t& scope, const base::upid_t& owner, bool listener,
                    std::uint32_t owner_uid);

  base::logger_t logger_;
  base::system_object_name_t name_;
  bool listener_ = false;
  base::process_mutex_t mutex_;
  base::named_event_t event_;
  base::shared_memory_t memory_;
  ipc_credential_gate_t gate_;
};

}  // namespace app
