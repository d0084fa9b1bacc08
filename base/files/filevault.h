#pragma once
// Whether the system disk is encrypted at rest, as the capabilities that the
// controlled side reports ask it. The check needs the privileged helper tool
// of the installation; without it both answers are false and nothing is run.
// This platform has no such helper, so the state reads as not present.

namespace base {

bool filevault_enabled();
bool filevault_disabled();

}  // namespace base
