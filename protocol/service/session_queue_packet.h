#pragma once
// The support queue's command packet (0x78) from the frontend's model to
// the service, and the support request record it and the support-queue
// channel's packets carry. No revision byte.

#include <array>
#include <cstdint>
#include <vector>

#include "base/strings/string.h"
#include "protocol/session/field_helpers.h"
#include "protocol/session/kind_fields.h"

namespace app {

// The support request; the field names are those of the request model of
// the user interface, which shows the record field by field.
struct session_request_t {
  template <class io_t>
  void fields(io_t& io) {
    // Held as a 32-bit integer, travels as one byte.
    std::uint8_t status_byte = static_cast<std::uint8_t>(status);
    io.str(requestId).u64(queueId).u8(status_byte);
    if constexpr (io_t::reading) status = status_byte;
    io.u64(createDate).u64(startDate).u64(expireDate);
    io.str(text).str(issuer).str(userEmail).str(username).str(userLocale).str(userId);
    io.str(acceptLink).u64(destinationCid).str(destinationAlias).u64(sourceCid).str(sourceUid);
    io.u64(connectedCid).u64(acceptDate).u64(connectDate).u64(closeDate);
    io.str(caseIdRef).str(externalUrl).boolean(serverFlag);
  }

  base::string_t requestId;
  std::uint64_t queueId = 0;
  std::int32_t status = 255;  // unset
  std::uint64_t createDate = 0;
  std::uint64_t startDate = 0;
  std::uint64_t expireDate = 0;
  base::string_t text;
  base::string_t issuer;
  base::string_t userEmail;
  base::string_t username;
  base::string_t userLocale;
  base::string_t userId;
  base::string_t acceptLink;
  std::uint64_t destinationCid = 0;
  base::string_t destinationAlias;
  std::uint64_t sourceCid = 0;
  base::string_t sourceUid;
  std::uint64_t connectedCid = 0;
  std::uint64_t acceptDate = 0;
  std::uint64_t connectDate = 0;
  std::uint64_t closeDate = 0;
  base::string_t caseIdRef;
  base::string_t externalUrl;
  // Set by the server, passed on unchanged; any non-zero byte reads as true.
  bool serverFlag = false;
};

class session_queue_packet_t : public tqnet::fields_packet_t<session_queue_packet_t, 0x7800> {
 public:
  static constexpr std::uint8_t last_command = 16;

  enum class field_t : std::uint8_t {
    flag,
    request_text,
    second_text,
    reason,
    request,
    value32,
    value64,
    value8,
    first_value,
    second_value,
    ids,
    third_value,
    filter,
  };
  using row_t = kind_fields_row_t<field_t, 5>;
  static constexpr std::array<row_t, 17> command_fields{{
      {0, {field_t::flag}},
      {1, {field_t::request_text}},
      {2, {field_t::request_text}},
      {3, {field_t::request_text}},
      {4, {field_t::request_text, field_t::reason}},
      {5, {field_t::request, field_t::flag}},
      {6, {field_t::request, field_t::value32, field_t::flag}},
      {7, {field_t::request_text, field_t::second_text}},
      {8, {field_t::request_text, field_t::second_text}},
      {9, {field_t::request_text, field_t::value32}},
      {10, {field_t::request_text, field_t::value64}},
      {11, {field_t::request_text, field_t::second_text}},
      {12, {field_t::value64, field_t::value8, field_t::flag}},
      {13, {field_t::request_text}},
      {14, {field_t::request_text, field_t::reason}},
      {15,
       {field_t::first_value, field_t::second_value, field_t::ids, field_t::third_value,
        field_t::filter}},
      {16, {field_t::request_text}},
  }};
  // A command above 16 ends the packet.
  static constexpr row_t other_command_fields{0, {}};

  explicit session_queue_packet_t(std::uint8_t command) : command(command) {}
  explicit session_queue_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(sequence).u8(command);
    for (const field_t field : fields_of_kind(command_fields, other_command_fields, command)) {
      switch (field) {
        case field_t::flag:
          io.boolean(flag);
          break;
        case field_t::request_text:
          io.str(request_text);
          break;
        case field_t::second_text:
          io.str(second_text);
          break;
        case field_t::reason:
          io.u8(reason);
          break;
        case field_t::request:
          io.rec(request);
          break;
        case field_t::value32:
          io.u32(value32);
          break;
        case field_t::value64:
          io.u64(value64);
          break;
        case field_t::value8:
          io.u8(value8);
          break;
        case field_t::first_value:
          io.u32(first_value);
          break;
        case field_t::second_value:
          io.u32(second_value);
          break;
        case field_t::ids:
          io.list32(ids);
          break;
        case field_t::third_value:
          io.u32(third_value);
          break;
        case field_t::filter:
          io.u8(filter);
          break;
      }
    }
  }

  std::uint32_t sequence = 0;
  std::uint8_t command = 0;
  bool flag = false;
  base::string_t request_text;
  base::string_t second_text;
  std::uint8_t reason = 0;
  session_request_t request;
  std::uint32_t value32 = 0;
  std::uint64_t value64 = 0;
  std::uint8_t value8 = 0;
  std::uint32_t first_value = 0;
  std::uint32_t second_value = 0;
  std::vector<std::uint64_t> ids;
  std::uint32_t third_value = 0;
  std::uint8_t filter = 0;
};

}  // namespace app
