#pragma once
// What the support-queue windows are made with: the frontend's model, the
// texts, the wall clock (milliseconds since the epoch) and the time texts.

#include <QString>
#include <cstdint>
#include <functional>

#include "config/i18n/translation_source.h"
#include "supportqueue/queue_frontend.h"
#include "supportqueue/request_state.h"

namespace ui {

struct sq_env_t {
  app::session_queue_frontend_t* model = nullptr;
  app::i_ui_texts_t* texts = nullptr;
  // Empty: the system clock.
  std::function<std::uint64_t()> now_ms;

  std::uint64_t now() const;
  QString text(const char* key) const;
  // The support-queue time text of `time_ms` ("" for 0); `blank_now`
  // leaves the "now" text out (the accept window's way).
  QString time_text(std::uint64_t time_ms, bool blank_now = false) const;
  // The line's text, then its time text after one blank.
  QString line_text(const app::state_line_t& line, bool blank_now = false) const;
};

}  // namespace ui
