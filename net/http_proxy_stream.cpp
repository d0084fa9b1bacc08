#include "net/http_proxy_stream.h"

#include "base/strings/version.h"
#include "net/http_reader.h"

namespace tqnet {

namespace {
result_t generic(std::uint32_t code) { return result_t::from_result_code(code); }
}  // namespace

result_t http_proxy_stream_t::exchange(proxy_connect_req_msg_t& request) {
  auth_.set_credentials(request.user, request.password);
  // The password lives in the auth state for this exchange only.
  struct wipe_guard_t {
    base::http_auth_t& auth;
    ~wipe_guard_t() { auth.wipe(); }
  } wipe_guard{auth_};

  // The target goes into the request line: no byte may end it early.
  for (std::uint32_t i = 0; i < request.host.length(); ++i) {
    const unsigned char c = static_cast<unsigned char>(request.host.c_str()[i]);
    if (c <= 0x20 || c == 0x7f) return generic(result_invalid_argument);
  }
  const base::string_t target = base::string_t::format("%s:%u", request.host.c_str(), request.port);
  const base::string_t version = base::program_version().to_string();
  base::string_t extra;
  for (int sent = 1;; ++sent) {
    base::string_t text = base::string_t::format(
        "CONNECT %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: Korvane/%s\r\n%s\r\n", target.c_str(),
        request.host.c_str(), version.c_str(), extra.c_str());
    // The credentials line never reaches the log.
    logger_.intern("CONNECT %s (request %d, %s)", target.c_str(), sent,
                   extra.empty() ? "no credentials" : auth_.method_name().c_str());
    result_t result = http_write_text(*inner_, text);
    text.wipe();
    if (!result_is_success(result)) {
      logger_.error("CONNECT request not sent: %s", result_to_string(result).c_str());
      return result;
    }
    base::http_response_t response;
    result = http_read_head(*inner_, response, http_head_limit);
    if (!result_is_success(result)) {
      logger_.error("CONNECT response not read: %s", result_to_string(result).c_str());
      return result;
    }
    logger_.info("proxy answers %d %s", response.status, response.reason.c_str());
    if (response.status == 200) return generic(result_success);
    if (response.status != 407) {
      logger_.error("proxy refuses: %d %s", response.status, response.reason.c_str());
      return result_t::from_category_code(result_category_http,
                                          static_cast<std::uint32_t>(response.status));
    }
    result = auth_.handle_challenge(response.challenges);
    if (!result_is_success(result)) {
      logger_.error("proxy challenge not answered: %s", result_to_string(result).c_str());
      return result;
    }
    extra.wipe();
    result = auth_.authorization_header("Proxy-Authorization", "CONNECT", target,
                                        base::auto_blob_t(), extra);
    if (!result_is_success(result)) {
      logger_.error("proxy credentials not built: %s", result_to_string(result).c_str());
      return result;
    }
    if (response.wants_close()) {
      logger_.debug("proxy closes the connection; reconnecting");
      result = inner_->reconnect(base::deadline_t::starting_now(reconnect_ms));
      if (!result_is_success(result)) {
        logger_.error("reconnect to the proxy failed: %s", result_to_string(result).c_str());
        extra.wipe();
        return result;
      }
    } else {
      base::auto_blob_t body;
      result = http_read_body(*inner_, response, body, http_body_limit);
      if (!result_is_success(result)) {
        logger_.error("407 body not read: %s", result_to_string(result).c_str());
        extra.wipe();
        return generic(result_proxy_login_failed);
      }
    }
    if (sent >= max_requests) {
      extra.wipe();
      return generic(result_proxy_login_failed);
    }
  }
}

}  // namespace tqnet
