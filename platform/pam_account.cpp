#include "platform/pam_account.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/paths.h"

namespace platform {

namespace {

std::mutex checker_lock;
account_password_checker_t checker;

struct conversation_data_t {
  std::string_view password;
};

// Answers every hidden prompt with the password; prompts that want a
// visible answer (a user name, a one-time code) are not ours to answer.
int converse(int count, const pam_message** messages, pam_response** responses, void* context) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* data = static_cast<conversation_data_t*>(context);
  auto* replies = static_cast<pam_response*>(
      std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  const auto fail = [&](int code) {
    for (int j = 0; j < count; ++j) {
      if (replies[j].resp != nullptr) {
        explicit_bzero(replies[j].resp, std::strlen(replies[j].resp));
        std::free(replies[j].resp);
      }
    }
    std::free(replies);
    return code;
  };
  for (int i = 0; i < count; ++i) {
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF: {
        // PAM frees the answer itself.
        char* copy = static_cast<char*>(std::malloc(data->password.size() + 1));
        if (copy == nullptr) return fail(PAM_BUF_ERR);
        std::memcpy(copy, data->password.data(), data->password.size());
        copy[data->password.size()] = '\0';
        replies[i].resp = copy;
        break;
      }
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO:
        break;
      default:
        return fail(PAM_CONV_ERR);
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

bool pam_check(const std::string& user, std::string_view password) {
  // A password with a NUL inside would be cut short by PAM's C strings.
  if (user.empty() || password.find('\0') != std::string_view::npos) return false;
  conversation_data_t data{password};
  const pam_conv conversation{converse, &data};
  pam_handle_t* handle = nullptr;
  // Below a test's own file-system root its rules come from that root's
  // pam.d; otherwise from the system's.
  const std::string root = file_system_root();
  const std::string rules = root.empty() ? std::string() : system_path("/etc/pam.d");
  const int started = rules.empty() ? pam_start("korvane", user.c_str(), &conversation, &handle)
                                    : pam_start_confdir("korvane", user.c_str(), &conversation,
                                                        rules.c_str(), &handle);
  if (started != PAM_SUCCESS) {
    if (handle != nullptr) pam_end(handle, PAM_SYSTEM_ERR);
    return false;
  }
  int status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  pam_end(handle, status);
  return status == PAM_SUCCESS;
}

}  // namespace

bool check_account_password(const std::string& user, std::string_view password) {
  account_password_checker_t installed;
  {
    std::lock_guard<std::mutex> guard(checker_lock);
    installed = checker;
  }
  if (installed) return installed(user, password);
  return pam_check(user, password);
}

void set_account_password_checker(account_password_checker_t new_checker) {
  std::lock_guard<std::mutex> guard(checker_lock);
  checker = std::move(new_checker);
}

}  // namespace platform
