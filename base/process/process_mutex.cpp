#include "base/process/process_mutex.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace base {

namespace {

const char* logger_name() { return "process_mutex"; }

// Written last by the creator, after the mutex is initialised.
constexpr std::uint32_t ready_mark = 0x6b76786d;
// How long an opener waits for the creator to finish (1 ms steps).
constexpr int ready_wait_steps = 2000;

}  // namespace

struct process_mutex_t::shared_state_t {
  pthread_mutex_t mutex;
  std::uint32_t ready;
};
static_assert(sizeof(pthread_mutex_t) + sizeof(std::uint32_t) <= process_mutex_t::segment_size);

process_mutex_t::process_mutex_t() : logger_(logger_name) {}

process_mutex_t::~process_mutex_t() { close(); }

process_mutex_t::shared_state_t* process_mutex_t::state() const {
  return static_cast<shared_state_t*>(segment_.data());
}

bool process_mutex_t::open(const system_object_name_t& name, std::uint32_t permissions) {
  close();
  if (!segment_.open_or_create(name, segment_size, permissions)) return false;
  if (segment_.size() < sizeof(shared_state_t)) {
    logger_.error("segment %s is too small for a mutex", segment_.system_name().c_str());
    segment_.close();
    return false;
  }
  shared_state_t* shared = state();
  std::atomic_ref<std::uint32_t> ready(shared->ready);
  if (segment_.created()) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    const int rc = pthread_mutex_init(&shared->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (rc != 0) {
      logger_.error("cannot initialise mutex %s: %s", segment_.system_name().c_str(),
                    std::strerror(rc));
      segment_.close();
      shared_memory_t::unlink(name, segment_.home_uid());
      return false;
    }
    ready.store(ready_mark, std::memory_order_release);
    created_ = 1;
    return true;
  }
  for (int step = 0; ready.load(std::memory_order_acquire) != ready_mark; ++step) {
    if (step >= ready_wait_steps) {
      logger_.error("mutex %s never became ready", segment_.system_name().c_str());
      segment_.close();
      return false;
    }
    ::usleep(1000);
  }
  created_ = 0;
  return true;
}

bool process_mutex_t::try_lock_for(std::uint32_t milliseconds) {
  if (!is_open()) return false;
#if defined(__SANITIZE_THREAD__)
  // Tries in short steps there: the thread sanitizer here intercepts neither
  // timedlock nor clocklock, takes the mutex for never locked and reports
  // every unlock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  int rc = 0;
  for (;;) {
    rc = pthread_mutex_trylock(&state()->mutex);
    if (rc != EBUSY) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      rc = ETIMEDOUT;
      break;
    }
    ::usleep(200);
  }
#else
  // One timed wait: the waiter queues for the lock, so a holder that takes
  // it again and again cannot starve it as polling would.
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  const int rc = pthread_mutex_clocklock(&state()->mutex, CLOCK_MONOTONIC, &deadline);
#endif
  if (rc == 0) return true;
  if (rc == EOWNERDEAD) {
    // The holder died inside its section; what it guarded is ours to check.
    logger_.warning("holder of mutex %s died; taking it over", segment_.system_name().c_str());
    pthread_mutex_consistent(&state()->mutex);
    return true;
  }
  // A holder that never lets go, a holder id that names another process,
  // a kind nobody initialised: the mutex is of no use to this process.
  logger_.error("cannot lock mutex %s: %s", segment_.system_name().c_str(),
                rc == ETIMEDOUT ? "held too long by another process" : std::strerror(rc));
  return false;
}

void process_mutex_t::unlock() {
  if (!is_open()) return;
  const int rc = pthread_mutex_unlock(&state()->mutex);
  if (rc != 0) {
    logger_.error("cannot unlock mutex %s: %s", segment_.system_name().c_str(), std::strerror(rc));
  }
}

void process_mutex_t::close() {
  segment_.close();
  created_ = 0;
}

}  // namespace base
