/*
 * Forwards each question or request about the calling thread or process to the platform layer, so
 * that callers see plain integers and codes instead of platform types.
 */
#include "base/threading/thread_id.h"

#include <unistd.h>

#include "platform/thread_name.h"
#include "platform/thread_qos.h"

namespace base {

std::uint64_t current_thread_id() { return platform::current_thread_id(); }

std::int32_t current_process_id() { return platform::current_process_id(); }

const char* thread_name(char* buffer, std::size_t size) {
  platform::current_thread_name(buffer, size);
  // Handed back so that the call can stand inside an expression; the memory stays the caller's.
  return buffer;
}

void set_thread_name(const char* name) { platform::set_current_thread_name(name); }

void set_thread_qos(int code) {
  platform::thread_qos_t qos = (code == 1 || code == 2) ? platform::thread_qos_t::user_initiated
                                                        : platform::thread_qos_t::default_class;
  platform::set_current_thread_qos(qos, -1);
}

}  // namespace base
