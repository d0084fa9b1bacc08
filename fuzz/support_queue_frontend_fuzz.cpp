// The frontend's support-queue model fed what the service sends (a run of
// 0x7a and 0x79 packets, each behind a byte that picks its reader) and the
// console's command lines. The model's lists never hold one id twice, every
// request it holds is found under its own id, and a line that parses is a
// known command with an argument where one is needed.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "base/wire/data_reader.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/text_layer.h"
#include "fuzz/fuzz_check.h"
#include "supportqueue/queue_console.h"
#include "supportqueue/queue_frontend.h"

namespace {

constexpr char defaults[] =
    "tq.tqnet.id=5\ntq.features.session_queue=true\ntq.ui.lang=en\n"
    "tq.features.accept=true\ntq.features.connect=true\n";

class host_t : public app::i_session_queue_host_t {
 public:
  host_t() {
    provider_.add_layer(config::config_location_defaults,
                        std::make_unique<config::config_text_layer_t>(
                            defaults, static_cast<std::uint32_t>(sizeof defaults - 1)));
  }
  config::config_provider_t* provider() override { return &provider_; }
  base::string_t translate(const char* key) override { return key; }
  void show_message(const base::string_t&, const base::string_t&, std::uint32_t,
                    std::uint32_t) override {}
  bool connect_for_request(const base::string_t&, const base::string_t&) override { return true; }
  app::i_account_client_t* account_service() override { return nullptr; }

 private:
  config::config_provider_t provider_;
};

template <class list_t>
bool unique(const list_t& list) {
  std::set<typename list_t::value_type> once(list.begin(), list.end());
  return once.size() == list.size();
}

void lines(std::string_view text) {
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string error;
    const auto command = app::parse_session_queue_line(text.substr(at, end - at), error);
    if (command) {
      FUZZ_CHECK(error.empty());
      FUZZ_CHECK(command->argument.empty() == (command->kind == app::session_queue_line_t::list));
    }
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  host_t host;
  app::session_queue_frontend_t model(host);
  std::size_t sent = 0;
  model.attach_sender([&sent](const app::session_queue_packet_t&) { return ++sent, true; });
  app::session_queue_console_t console(model, [](const std::string&) {});
  console.start();
  base::prot::data_reader_be_t in(data, static_cast<uint32_t>(size));
  for (int packets = 0; packets < 64 && in.remaining() > 0 && !in.failed(); ++packets) {
    std::uint8_t pick = 0;
    in.read_u8(pick);
    if (in.failed()) break;
    if (pick & 1) {
      app::session_queue_reply_packet_t reply(in);
      if (in.failed()) break;
      model.handle_reply(reply);
    } else {
      app::session_queue_update_packet_t update(in);
      if (in.failed()) break;
      model.handle_update(update);
    }
  }
  FUZZ_CHECK(unique(model.accepted_ids()) && unique(model.supporter_queues()));
  FUZZ_CHECK(unique(model.user_queues()));
  for (const base::string_t& id : model.request_ids()) {
    const auto record = model.find_request(id);
    FUZZ_CHECK(record && record->requestId == id);
  }
  lines(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
