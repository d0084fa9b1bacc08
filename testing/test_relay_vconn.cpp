// Virtual connections through the test relay: the opener's 0x08 becomes a
// 0x0A on the callee's registration link, the callee's 0x0B a 0x09 to the
// opener; raw frames then pass with their tag translated, and a close or a
// dropped link becomes a 0x0E at the other end. All of it runs under the
// relay's mutex, from the link threads and the housekeeping thread.

#include <cstdio>
#include <thread>

#include "testing/test_relay.h"
#include "testing/test_relay_link.h"

namespace testing {

namespace {

constexpr std::uint8_t code_closed = 16;
constexpr std::uint8_t code_closed_user = 25;
constexpr std::uint8_t code_client_offline = 34;

}  // namespace

struct test_relay_t::pending_offer_t {
  std::shared_ptr<link_t> opener;
  std::shared_ptr<link_t> callee;
  std::uint32_t opener_request = 0;
  std::uint32_t offer_id = 0;
  std::uint16_t opener_number = 0;
  std::uint8_t flags = 0;  // the opener's
  std::uint32_t opener_client = 0;
  std::uint32_t callee_client = 0;
  bool expires = true;
  std::chrono::steady_clock::time_point deadline;
  // The opener closed or dropped before the answer: an accept gets a 0x0E.
  std::uint8_t cancelled = 0;
};

struct test_relay_t::vconn_t {
  std::shared_ptr<link_t> opener;
  std::shared_ptr<link_t> callee;
  std::uint16_t opener_number = 0;
  std::uint16_t callee_number = 0;
  std::uint32_t opener_client = 0;
  std::uint32_t callee_client = 0;
  std::uint8_t flags = 0;
};

namespace {

std::uint32_t client_of(const std::vector<client_record_t>& directory, const std::string& print) {
  for (const client_record_t& client : directory)
    if (client.fingerprint == print) return client.id;
  return 0;
}

}  // namespace

void test_relay_t::deliver(link_t& to, vconn_step_t step, const bytes_t& packet,
                           std::uint16_t tag) {
  if (!to.alive) return;
  reply_script_t script;
  const auto found = vconn_scripts_.find(step);
  if (found != vconn_scripts_.end()) script = found->second;
  switch (script.kind) {
    case reply_script_t::answer:
      to.queue(tagged(tag, packet), script.delay);
      break;
    case reply_script_t::stall:
      break;
    case reply_script_t::drop:
      to.closing = true;
      to.wake();
      break;
    case reply_script_t::wrong_type:
      to.queue(tagged(0, reply_packet(0x16, 0, request_id_of(packet), 1, bytes_t())));
      break;
    case reply_script_t::refuse:
      to.queue(tagged(0, refuse_packet(script.code, script.refuse_flags, script.groups)));
      break;
  }
}

void test_relay_t::fail_opener(const pending_offer_t& offer, std::uint8_t code) {
  if (!offer.opener->alive) return;
  open_reply_t reply;
  reply.request_id = offer.opener_request;
  reply.code = code;
  offer.opener->queue(tagged(0, open_reply_packet(reply)));
}

void test_relay_t::on_open_request(link_t& from, const parsed_frame_t& frame) {
  const open_request_t request = parse_open_request(frame.packet);
  if (!request.ok) {
    std::fprintf(stderr, "test relay: malformed open request (0x08) on link %u\n", from.id);
    return;
  }
  auto offer = std::make_shared<pending_offer_t>();
  offer->opener = find_link(from.id);
  offer->opener_request = request.request_id;
  offer->opener_number = request.number;
  offer->flags = request.flags;
  offer->opener_client = client_of(directory_, from.fingerprint);
  offer->callee_client = request.target;
  // The callee must be registered at the relay the opener asked: a peer at
  // another relay is reached through a visiting link to that relay.
  for (const client_record_t& client : directory_)
    if (client.id == request.target && client.online) offer->callee = find_link(client.link);
  if (!offer->callee || !offer->callee->alive || offer->callee->instance != from.instance) {
    fail_opener(*offer, code_client_offline);
    return;
  }
  const auto script = vconn_scripts_.find(vconn_step_t::offer);
  if (script != vconn_scripts_.end() && script->second.kind == reply_script_t::answer &&
      script->second.code != 1) {
    fail_opener(*offer, script->second.code);
    return;
  }
  link_t& callee = *offer->callee;
  offer->offer_id = callee.next_offer_id++;
  if (offer->offer_id == 0) offer->offer_id = callee.next_offer_id++;
  offer->expires = vconn_options_.offer_timeout.count() > 0;
  offer->deadline = std::chrono::steady_clock::now() + vconn_options_.offer_timeout;
  offer_t out;
  out.request_id = offer->offer_id;
  out.flags = static_cast<std::uint8_t>(request.flags & ~vconn_options_.offer_flags_clear);
  if (vconn_options_.send_value) out.flags |= 0x08;
  if (vconn_options_.send_feature_word) out.flags |= 0x10;
  out.caller = offer->opener_client;
  out.number = request.number;
  out.value = vconn_options_.value;
  out.feature_word = vconn_options_.feature_word;
  out.endpoints = request.endpoints;
  offers_.push_back(offer);
  deliver(callee, vconn_step_t::offer, offer_packet(out));
}

void test_relay_t::on_accept_answer(link_t& from, const parsed_frame_t& frame) {
  const accept_answer_t answer = parse_accept_answer(frame.packet);
  if (!answer.ok) {
    std::fprintf(stderr, "test relay: malformed accept (0x0B) on link %u\n", from.id);
    return;
  }
  std::shared_ptr<pending_offer_t> offer;
  for (auto it = offers_.begin(); it != offers_.end(); ++it) {
    if ((*it)->callee.get() == &from && (*it)->offer_id == answer.request_id) {
      offer = *it;
      offers_.erase(it);
      break;
    }
  }
  if (!offer) return;  // unknown or expired: recorded, nothing else
  if (offer->cancelled == 0 && !offer->opener->alive) offer->cancelled = code_closed;
  if (offer->cancelled != 0) {
    if (answer.code == 1)
      deliver(from, vconn_step_t::close_notice, closed_packet(answer.number, offer->cancelled));
    return;
  }
  if (answer.code != 1) {
    fail_opener(*offer, answer.code);
    return;
  }
  const auto script = vconn_scripts_.find(vconn_step_t::open_reply);
  if (script != vconn_scripts_.end() && script->second.kind == reply_script_t::answer &&
      script->second.code != 1) {
    fail_opener(*offer, script->second.code);
    deliver(from, vconn_step_t::close_notice, closed_packet(answer.number, code_closed));
    return;
  }
  auto vconn = std::make_shared<vconn_t>();
  vconn->opener = offer->opener;
  vconn->callee = offer->callee;
  vconn->opener_number = offer->opener_number;
  vconn->callee_number = answer.number;
  vconn->opener_client = offer->opener_client;
  vconn->callee_client = offer->callee_client;
  vconn->flags = offer->flags;
  vconns_.push_back(vconn);
  open_reply_t reply;
  reply.request_id = offer->opener_request;
  reply.code = 1;
  reply.number = answer.number;
  reply.flags = offer->flags;
  if (vconn_options_.send_value) reply.flags |= 0x08;
  if (vconn_options_.send_feature_word) reply.flags |= 0x10;
  reply.value = vconn_options_.value;
  reply.feature_word = vconn_options_.feature_word;
  reply.endpoints = answer.endpoints;
  deliver(*offer->opener, vconn_step_t::open_reply, open_reply_packet(reply));
}

void test_relay_t::on_close(link_t& from, const parsed_frame_t& frame) {
  std::uint16_t number = 0;
  if (!parse_number_packet(frame.packet, 0x0D, number)) return;
  std::uint8_t code = code_closed_user;
  const auto script = vconn_scripts_.find(vconn_step_t::close_notice);
  if (script != vconn_scripts_.end() && script->second.kind == reply_script_t::answer &&
      script->second.code != 1)
    code = script->second.code;
  for (auto it = vconns_.begin(); it != vconns_.end(); ++it) {
    const vconn_t& v = **it;
    const bool from_opener = v.opener.get() == &from && v.opener_number == number;
    const bool from_callee = v.callee.get() == &from && v.callee_number == number;
    if (!from_opener && !from_callee) continue;
    const std::shared_ptr<vconn_t> keep = *it;
    vconns_.erase(it);
    if (from_opener)
      deliver(*keep->callee, vconn_step_t::close_notice, closed_packet(keep->callee_number, code));
    else
      deliver(*keep->opener, vconn_step_t::close_notice, closed_packet(keep->opener_number, code));
    return;
  }
  for (auto& offer : offers_)
    if (offer->opener.get() == &from && offer->opener_number == number) offer->cancelled = code;
}

void test_relay_t::on_data(link_t& from, const parsed_frame_t& frame) {
  for (const auto& v : vconns_) {
    if (v->opener.get() == &from && v->opener_number == frame.tag) {
      deliver(*v->callee, vconn_step_t::data, frame.packet, v->callee_number);
      return;
    }
    if (v->callee.get() == &from && v->callee_number == frame.tag) {
      deliver(*v->opener, vconn_step_t::data, frame.packet, v->opener_number);
      return;
    }
  }
  // Unknown tag: recorded on arrival, dropped here.
}

void test_relay_t::on_link_end(link_t& link) {
  for (auto it = vconns_.begin(); it != vconns_.end();) {
    const std::shared_ptr<vconn_t> v = *it;
    if (v->opener.get() == &link) {
      deliver(*v->callee, vconn_step_t::close_notice, closed_packet(v->callee_number, code_closed));
    } else if (v->callee.get() == &link) {
      deliver(*v->opener, vconn_step_t::close_notice, closed_packet(v->opener_number, code_closed));
    } else {
      ++it;
      continue;
    }
    it = vconns_.erase(it);
  }
  for (auto it = offers_.begin(); it != offers_.end();) {
    pending_offer_t& offer = **it;
    if (offer.callee.get() == &link) {
      if (offer.cancelled == 0) fail_opener(offer, code_client_offline);
      it = offers_.erase(it);
      continue;
    }
    if (offer.opener.get() == &link && offer.cancelled == 0) offer.cancelled = code_closed;
    ++it;
  }
}

void test_relay_t::expire_offers() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = offers_.begin(); it != offers_.end();) {
    pending_offer_t& offer = **it;
    if (!offer.expires || now < offer.deadline) {
      ++it;
      continue;
    }
    if (offer.cancelled == 0) fail_opener(offer, code_client_offline);
    it = offers_.erase(it);
  }
}

void test_relay_t::housekeeping() {
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    std::lock_guard<std::mutex> lock(mutex_);
    expire_offers();
    release_held_chunks(false);
  }
}

std::vector<vconn_record_t> test_relay_t::vconns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<vconn_record_t> out;
  auto add = [&](const link_t& opener, const link_t& callee, std::uint32_t opener_client,
                 std::uint32_t callee_client, std::uint16_t opener_number,
                 std::uint16_t callee_number, std::uint8_t flags, bool open) {
    vconn_record_t r;
    r.instance = callee.instance->spec.name;
    r.opener_client = opener_client;
    r.callee_client = callee_client;
    r.opener_link = opener.id;
    r.callee_link = callee.id;
    r.opener_number = opener_number;
    r.callee_number = callee_number;
    r.flags = flags;
    r.open = open;
    out.push_back(r);
  };
  for (const auto& o : offers_)
    add(*o->opener, *o->callee, o->opener_client, o->callee_client, o->opener_number, 0, o->flags,
        false);
  for (const auto& v : vconns_)
    add(*v->opener, *v->callee, v->opener_client, v->callee_client, v->opener_number,
        v->callee_number, v->flags, true);
  return out;
}

}  // namespace testing
