#include "protocol/service/config_handover.h"

#include "base/logging/logger.h"
#include "fiber/core_msgs.h"
#include "fiber/deferred_messages.h"
#include "fiber/fiber.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "net/packet_msg.h"
#include "protocol/service/link_packets.h"

namespace app {
namespace {

// Sets aside what the mailbox still holds, so that the stash goes back
// whole and in order.
void take_rest(fiber::fiber_t* fiber, fiber::deferred_messages_t& stash) {
  for (fiber::msg_ref_t msg = fiber->pop_message(false); msg; msg = fiber->pop_message(false)) {
    stash.defer(msg);
  }
}

}  // namespace

result_t hand_over_config(i_packet_sink_t& link, const void* source,
                          const tqnet::const_config_packet_ref_t& configuration,
                          std::uint32_t timeout_ms) {
  base::logger_t logger("config_handover");
  fiber::fiber_t* fiber = fiber::current();
  if (!fiber) logger.explode("configuration hand-over outside a fiber");

  link.send(zaro_config_packet_t(configuration, 0, 0), 3, default_channel);

  fiber::deferred_messages_t stash(fiber);
  fiber::timer_t timer;
  timer.start(timeout_ms);
  result_t outcome = result_t::from_result_code(result_timeout);
  // Everything else goes into the stash, not the wait's own set-aside queue:
  // the stash takes the rest of the mailbox behind it below.
  const fiber::wait_end_t end = fiber::wait_for(
      [&](const fiber::msg_ref_t& msg) {
        if (fiber::msg_cast<fiber::quit_msg_t>(msg)) {
          stash.defer(msg);
          outcome = result_t::from_result_code(result_quit);
          return fiber::step_t::done;
        }
        if (tqnet::packet_from<config_merged_packet_t>(msg, source)) {
          outcome = result_t::from_result_code(result_success);
          return fiber::step_t::done;
        }
        logger.debug("kept for later while waiting for the acknowledgement: %s",
                     fiber::msg_t::name_of(msg).c_str());
        stash.defer(msg);
        return fiber::step_t::handled;
      },
      &timer, false);
  if (end == fiber::wait_end_t::timeout)
    logger.warning("no configuration acknowledgement within %u ms", timeout_ms);
  timer.stop();
  take_rest(fiber, stash);
  stash.repost();
  return outcome;
}

}  // namespace app
