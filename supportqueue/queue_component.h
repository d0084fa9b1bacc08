#pragma once
// The frontend's support-queue component: the model over the frontend
// application object and, in a frontend without windows, the console that
// stands in for the support-queue windows.

#include <memory>

#include "app/frontend/frontend.h"
#include "app/frontend/frontend_listeners.h"

namespace app {

// The frontend's model; the frontend sets it as its support queue.
std::unique_ptr<i_support_queue_t> make_support_queue(frontend_t& frontend);

}  // namespace app
