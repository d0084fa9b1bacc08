#include "imaging/image/desktop_picture.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "base/logging/logger.h"
#include "platform/console_user.h"

namespace imaging {

namespace {

// Shared with the asking thread, which may stop waiting before the answer.
struct answer_t {
  std::mutex mutex;
  std::condition_variable ready;
  bool done = false;
  std::optional<platform::desktop_picture_t> picture;
};

}  // namespace

image_t desktop_picture(desktop_source_t source, std::chrono::milliseconds limit) {
  base::logger_t logger("desktop_picture");
  if (!platform::console_user()) return image_t();
  auto answer = std::make_shared<answer_t>();
  std::thread([answer, source = std::move(source)] {
    std::optional<platform::desktop_picture_t> picture = source();
    std::lock_guard lock(answer->mutex);
    answer->picture = std::move(picture);
    answer->done = true;
    answer->ready.notify_all();
  }).detach();
  std::unique_lock lock(answer->mutex);
  if (!answer->ready.wait_for(lock, limit, [&] { return answer->done; })) {
    logger.warning("No desktop picture within %lld ms.", static_cast<long long>(limit.count()));
    return image_t();
  }
  const std::optional<platform::desktop_picture_t>& picture = answer->picture;
  if (!picture || picture->width <= 0 || picture->height <= 0 ||
      picture->pixels.size() < std::size_t(picture->width) * picture->height * 4) {
    logger.warning("No desktop picture.");
    return image_t();
  }
  image_t image(picture->width, picture->height, format_bgrx);
  for (std::int32_t y = 0; y < picture->height; ++y) {
    std::memcpy(image.pixel(0, y), picture->pixels.data() + std::size_t(y) * picture->width * 4,
                std::size_t(picture->width) * 4);
  }
  return image;
}

}  // namespace imaging
