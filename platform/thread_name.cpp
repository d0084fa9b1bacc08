#include "platform/thread_name.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

std::size_t thread_name_length(const char* name) {
  std::size_t length = std::strlen(name);
  if (length <= thread_name_max) return length;
  length = thread_name_max;
  // Step back over continuation bytes so that a multi-byte character is
  // either kept whole or dropped.
  while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  return length;
}

namespace {

// Every log line shows the thread's name, and asking the kernel is a system
// call: each thread keeps the name it last read or set. Names set past
// set_current_thread_name are seen once the cache is dropped.
thread_local bool name_cached = false;
thread_local char cached_name[thread_name_max + 1];

}  // namespace

bool set_current_thread_name(const char* name) {
  if (name == nullptr) return false;
  char cut[thread_name_max + 1];
  std::size_t length = thread_name_length(name);
  std::memcpy(cut, name, length);
  cut[length] = '\0';
  name_cached = false;
  return pthread_setname_np(pthread_self(), cut) == 0;
}

void forget_cached_thread_name() { name_cached = false; }

void current_thread_name(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  if (!name_cached) {
    if (pthread_getname_np(pthread_self(), cached_name, sizeof(cached_name)) != 0) {
      cached_name[0] = '\0';
    }
    name_cached = true;
  }
  const char* name = cached_name;
  std::size_t length = std::strlen(name);
  if (length >= size) length = size - 1;
  std::memcpy(buffer, name, length);
  buffer[length] = '\0';
}

const char* default_main_thread_name() {
  // program_invocation_short_name is the base name of argv[0]; the kernel
  // names the main thread after the executable file, which is the same for
  // every ordinary start.
  static const char* const name = [] {
    static char cut[thread_name_max + 1];
    const char* full = program_invocation_short_name;
    if (full == nullptr) full = "";
    std::size_t length = thread_name_length(full);
    std::memcpy(cut, full, length);
    cut[length] = '\0';
    return static_cast<const char*>(cut);
  }();
  return name;
}

namespace {

// gettid is a system call; mutexes ask for the id on every outermost lock,
// so each thread keeps it. A forked child's thread has a new id.
thread_local std::uint64_t cached_id = 0;
// getpid is a system call too, and the log asks for it on every line.
std::atomic<std::int32_t> cached_pid{0};

void forget_cached_id() {
  cached_id = 0;
  cached_pid.store(0, std::memory_order_relaxed);
}

const bool atfork_registered = [] {
  pthread_atfork(nullptr, nullptr, forget_cached_id);
  return true;
}();

}  // namespace

std::uint64_t current_thread_id() {
  (void)atfork_registered;
  if (cached_id == 0) cached_id = static_cast<std::uint64_t>(gettid());
  return cached_id;
}

std::int32_t current_process_id() {
  (void)atfork_registered;
  std::int32_t pid = cached_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = static_cast<std::int32_t>(getpid());
    cached_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

bool is_main_thread() { return gettid() == getpid(); }

}  // namespace platform
