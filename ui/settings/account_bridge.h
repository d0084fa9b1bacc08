#pragma once
// The account client's listener for one account sheet: registered while the
// sheet exists, it turns each event the sheet cares about into a call on
// the main thread. The client calls it on its delivery thread under its
// listener lock, so it only copies and posts; an event for a sheet that
// has gone is dropped.

#include <QString>
#include <functional>
#include <memory>

#include "app/client/account_client.h"
#include "base/error/result.h"

namespace ui {

struct account_events_t {
  std::function<void(const result_t&)> login;
  std::function<void(const result_t&, uint8_t method, const QString& provider,
                     const QString& organisation)>
      login_info;
  std::function<void(const result_t&)> logout;
  std::function<void(const result_t&)> registered;
  // A web login's address and token; a one-time code asked for.
  std::function<void(const QString& url, const QString& token)> web_login;
  std::function<void()> code_asked;
};

// The frontend's account client, asked anew each time: it goes when the
// frontend does (null: no account service).
using account_source_t = std::function<app::account_client_t*()>;

class account_bridge_t final : public app::account_listener_t {
 public:
  // Registers with the source's client (none: stays unregistered).
  account_bridge_t(account_source_t source, account_events_t events);
  ~account_bridge_t() override;
  account_bridge_t(const account_bridge_t&) = delete;
  account_bridge_t& operator=(const account_bridge_t&) = delete;

  uint32_t id() const { return id_; }

  void on_login(const result_t& result, const base::string_t&) override;
  void on_login_info(const result_t& result, uint8_t method, const base::string_t& provider,
                     const base::string_t& organisation) override;
  void on_logout(const result_t& result, const base::string_t&) override;
  void on_register(const result_t& result, const base::string_t&) override;
  void on_user_action(const app::user_action_ref_t& action) override;

 private:
  void post(std::function<void(const account_events_t&)> call);

  account_source_t source_;
  // The client registered with; unregistered only while it is still the
  // source's.
  app::account_client_t* client_ = nullptr;
  // Read on the main thread only; the posted calls hold it weakly.
  std::shared_ptr<account_events_t> events_;
  uint32_t id_ = 0;
};

}  // namespace ui
