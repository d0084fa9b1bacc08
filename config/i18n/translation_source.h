#pragma once
// What the application object of a user-interface role offers the code of
// every subsystem: texts by translation key, web links by name, and the
// user-interface language they were chosen for.

#include "base/strings/string.h"
#include "base/strings/url.h"

namespace app {

class i_ui_texts_t {
 public:
  virtual ~i_ui_texts_t() = default;
  // The text of a translation key; the key itself when nobody knows it.
  virtual base::string_t translate(const char* key) = 0;
  // The link of that name; the empty (invalid) URL when there is none.
  virtual base::url_t link(const char* name) = 0;
  // Lower case with "-" for "_", e.g. "pt-br".
  virtual const base::string_t& language() const = 0;
};

}  // namespace app
