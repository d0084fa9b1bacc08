#include "platform/thread_qos.h"

namespace platform {

namespace {
thread_local thread_qos_t current_qos = thread_qos_t::default_class;
thread_local int current_priority = 0;
}  // namespace

void set_current_thread_qos(thread_qos_t qos, int relative_priority) {
  current_qos = qos;
  current_priority = relative_priority;
}

thread_qos_t current_thread_qos() { return current_qos; }

int current_thread_relative_priority() { return current_priority; }

}  // namespace platform
