#pragma once
// What the program tells a person at the command line: its usage, and what
// is missing when no service runs.

namespace app {

// The modes and options, one line each, ending with a line end.
const char* usage_text();

// Why a client role found nothing to link to and how to give it a service,
// ending with a line end.
const char* missing_service_text();

}  // namespace app
