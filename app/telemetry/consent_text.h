#pragma once
// The text form of a consent record: "client,user key,time,value" in
// decimal, as settings and "consent_update" payloads carry it.

#include "base/strings/string.h"
#include "protocol/records/telemetry_records.h"

namespace app {

base::string_t consent_to_text(const consent_record_t& record);

// The record is zeroed first, then filled piece by piece: on a short or
// bad text the fields read so far are set, the rest stay 0, and the answer
// is false ("0" gives value 0). A field that is not a decimal number (or a
// user key above 65,535) ends the parse there.
bool consent_from_text(const base::string_t& text, consent_record_t& record);

}  // namespace app
