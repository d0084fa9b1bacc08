#include "platform/pasteboard.h"

#include <mutex>

namespace platform {

namespace {

std::mutex g_source_lock;
pasteboard_source_t g_source;

}  // namespace

pasteboard_contents_t general_pasteboard() {
  pasteboard_source_t source;
  {
    std::lock_guard<std::mutex> guard(g_source_lock);
    source = g_source;
  }
  return source ? source() : pasteboard_contents_t{};
}

void set_pasteboard_source(pasteboard_source_t source) {
  std::lock_guard<std::mutex> guard(g_source_lock);
  g_source = std::move(source);
}

}  // namespace platform
