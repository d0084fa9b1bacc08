/*
 * Defines the throw helpers of the container templates; each one builds a single exception and
 * never returns.
 */
#include "base/containers/errors.h"

#include "base/error/exception.h"

namespace base::data {

// The value goes into the message, so index 3 reads: The invalid value "3" was passed as parameter
// "index".
void throw_bad_index(uint32_t index) { throw invalid_argument_exception_t("index", index); }

void throw_self_append() { throw invalid_argument_exception_t("other"); }

void throw_empty_first() { throw invalid_state_exception_t("Get first on empty container."); }

void throw_empty_last() { throw invalid_state_exception_t("Get last on empty container."); }

void throw_bad_iterator() {
  throw invalid_state_exception_t("The iterator doesn't point to a valid element.");
}

void throw_out_of_memory() { throw out_of_memory_exception_t(); }

}  // namespace base::data
