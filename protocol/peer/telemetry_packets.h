#pragma once
// The two packets of the telemetry connection: the record packet the
// service sends (hello, a batch of usage events as raw bytes, or consent
// records) and the reply it receives (filter entries, a batch
// acknowledgement, acknowledged consent records). Their ids 0x40 and 0x41
// are valid only in the telemetry connection's registry. Both start with a
// revision byte.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "protocol/records/telemetry_records.h"
#include "protocol/records/usage_event.h"
#include "protocol/session/field_helpers.h"

namespace app {

using telemetry_event_t = usage_event_t;
using telemetry_reply_item_t = telemetry_filter_t;
using telemetry_reply_record_t = consent_record_t;

// 0x40: send-only (no reader in this program).
class telemetry_packet_t : public tqnet::fields_packet_t<telemetry_packet_t, 0x4000> {
 public:
  enum kind_t : std::uint8_t { kind_login = 1, kind_raw = 2, kind_consents = 5 };

  // Hello: this program's version, system code and description, the
  // highest active consent value, the identity text and the payload blob.
  telemetry_packet_t(std::uint32_t value, const base::string_t& text,
                     const base::auto_blob_t& data);
  // A batch of events in their wire form, as raw bytes: copies them.
  explicit telemetry_packet_t(const base::auto_blob_t& payload);
  // Consent records: copies the list.
  explicit telemetry_packet_t(const std::vector<consent_record_t>& consents);

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u8(kind);
    if (kind == kind_login) {
      io.u16(version_major).u16(version_minor).u16(version_patch).u32(reserved);
      io.u32(login_value).boolean(licensing_flag).str(licensing_text).u8(os_code);
      io.str(os_description).str(reserved_text).str(text).buf(data);
    } else if (kind == kind_raw) {
      io.u8(payload_flag).buf(payload);
    } else if (kind == kind_consents) {
      io.count16(static_cast<std::uint32_t>(consents.size()));
      for (consent_record_t& consent : consents) io.rec(consent);
    }
  }

  std::uint32_t request_id = 0;  // numbered by the relay connection
  std::uint8_t kind = 0;
  std::uint16_t version_major = 0;
  std::uint16_t version_minor = 0;
  std::uint16_t version_patch = 0;
  std::uint32_t reserved = 0;
  std::uint32_t login_value = 0;
  bool licensing_flag = false;
  base::string_t licensing_text;
  std::uint8_t os_code = 0;
  base::string_t os_description;
  base::string_t reserved_text;
  base::string_t text;
  base::auto_blob_t data;
  std::uint8_t payload_flag = 0;
  base::auto_blob_t payload;
  std::vector<consent_record_t> consents;
};

// 0x41: receive-only.
class telemetry_reply_packet_t
    : public tqnet::receive_only_packet_t<telemetry_reply_packet_t, 0x4100> {
 public:
  explicit telemetry_reply_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result).u8(kind);
    switch (kind) {
      case 3:
        io.u8(flag).u32(value3).list16(items);
        break;
      case 4:
        io.u32(value4);
        break;
      case 6:
        io.u32(value6).list16(records);
        break;
      default:
        kind = 0;
        break;
    }
  }

  std::uint32_t request_id = 0;
  result_t result;
  std::uint8_t kind = 0;
  std::uint8_t flag = 0;
  std::uint32_t value3 = 0;
  std::vector<telemetry_reply_item_t> items;
  std::uint32_t value4 = 0;
  std::uint32_t value6 = 0;
  std::vector<telemetry_reply_record_t> records;
};

}  // namespace app
