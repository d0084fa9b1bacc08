#pragma once
// Scheduling classes of threads. Linux has no classes of this kind for
// ordinary processes, so the class is only recorded per thread; raising a
// thread's priority would need privileges the program does not have.

namespace platform {

enum class thread_qos_t { default_class, user_initiated };

void set_current_thread_qos(thread_qos_t qos, int relative_priority);
thread_qos_t current_thread_qos();
int current_thread_relative_priority();

}  // namespace platform
