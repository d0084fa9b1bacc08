#pragma once
// One map of logon or one-time tokens by challenge key (lower-case hex),
// kept in an owner-only file (0600) in an owner-only directory (0700).
// Every operation reads the file afresh, so two sessions of one user see
// each other's changes. Tokens are never logged.

#include <optional>
#include <string>
#include <vector>

#include "base/memory/blob.h"
#include "base/strings/string.h"

namespace app {

struct token_entry_t {
  std::string key;
  std::string token;
};

// The lines "<key hex> <token hex>" of a token file; any other line is
// skipped.
std::vector<token_entry_t> parse_token_file(const std::string& text);

class token_store_t {
 public:
  // The directory is created (0700) on the first write.
  token_store_t(std::string directory, std::string name);

  std::optional<base::auto_blob_t> find(const base::string_t& key) const;
  // Finds and removes in one step (a one-time token).
  std::optional<base::auto_blob_t> take(const base::string_t& key);
  // Throws base::exception_t when the file cannot be written.
  void put(const base::string_t& key, const base::auto_blob_t& token);
  // False when the key was not there.
  bool remove(const base::string_t& key);

  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

}  // namespace app
