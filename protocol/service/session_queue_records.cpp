#include "protocol/service/session_queue_records.h"

#include "base/wire/data_writer.h"

namespace app {

const char* session_queue_role_name(std::uint32_t role) {
  return role == session_queue_user ? "user" : "supporter";
}

const char* session_queue_result_name(std::uint32_t result) {
  static const char* const names[] = {
      "error",     "success", "not_implemented", "bad_request", "not_authorized", "not_allowed",
      "not_found", "expired", "not_ready",       "busy",        "invalid_email",  "limit_exceeded"};
  return result < std::size(names) ? names[result] : "(unknown)";
}

base::string_t cut_text(const base::string_t& text, std::uint32_t limit) {
  return text.length() <= limit ? text : text.substr(0, limit);
}

void session_request_submit_t::write(base::prot::data_writer_t& writer) const {
  base::prot::wire_out_t out(writer);
  out.u64(request.queueId).u64(request.sourceCid).str(request.sourceUid).u64(request.startDate);
  out.str(cut_text(request.text, text_limit));
  out.str(cut_text(request.userEmail, name_limit)).str(cut_text(request.username, name_limit));
  out.str(request.userLocale).str(request.userId).u32(extraNumber).boolean(sendLink);
  out.u64(request.destinationCid);
}

}  // namespace app
