#include "supportqueue/queue_component.h"

#include "base/logging/logger.h"
#include "supportqueue/queue_console.h"
#include "supportqueue/queue_frontend.h"

namespace app {

namespace {

class frontend_queue_host_t final : public i_session_queue_host_t {
 public:
  explicit frontend_queue_host_t(frontend_t& frontend) : frontend_(frontend) {}
  config::config_provider_t* provider() override { return frontend_.provider(); }
  base::string_t translate(const char* key) override { return frontend_.text_of(key); }
  void show_message(const base::string_t& title, const base::string_t& text, std::uint32_t icon,
                    std::uint32_t category) override {
    frontend_.show_message(title, text, icon, category);
  }
  // Answers come on the link's workers; sessions are opened on the
  // frontend's control thread, as the user interface opens them.
  bool connect_for_request(const base::string_t& address,
                           const base::string_t& request_id) override {
    frontend_t* frontend = &frontend_;
    frontend_.dispatcher().poster()->post(base::ret_method_t<void>([frontend, address, request_id] {
                                            if (!frontend->connect_for_request(address, request_id))
                                              base::logger_t("support_queue")
                                                  .error("The support session to %s did not open",
                                                         address.c_str());
                                          }),
                                          nullptr);
    return true;
  }
  i_account_client_t* account_service() override {
    return frontend_.service_client().account_service();
  }

 private:
  frontend_t& frontend_;
};

class support_queue_component_t final : public i_support_queue_t {
 public:
  explicit support_queue_component_t(frontend_t& frontend) : host_(frontend), model_(host_) {}
  ~support_queue_component_t() override { console_.reset(); }

  void connect(ipc_endpoint_t& endpoint) override { model_.attach(endpoint); }
  void set_command(const session_queue_cmd_t& command) override { model_.set_command(command); }
  session_queue_frontend_t* model() override { return &model_; }
  void start_console(std::function<void(const std::string&)> print) override {
    if (console_) return;
    console_ = std::make_unique<session_queue_console_t>(model_, std::move(print));
    console_->start();
  }
  bool console_line(std::string_view line, std::string& error) override {
    const std::optional<session_queue_line_t> command = parse_session_queue_line(line, error);
    if (!command) return !error.empty();
    if (!console_) {
      error = "the support queue has no console in this frontend";
      return true;
    }
    console_->run(*command, error);
    return true;
  }
  void on_session_started(std::uint64_t session_id, std::uint64_t client_id) override {
    model_.on_session_started(session_id, client_id);
  }
  void on_session_ended(std::uint64_t client_id, bool close_request) override {
    model_.on_session_ended(client_id, close_request);
  }

 private:
  frontend_queue_host_t host_;
  session_queue_frontend_t model_;
  std::unique_ptr<session_queue_console_t> console_;
};

}  // namespace

std::unique_ptr<i_support_queue_t> make_support_queue(frontend_t& frontend) {
  return std::make_unique<support_queue_component_t>(frontend);
}

}  // namespace app
