#include <cstring>

#include "base/memory/blob.h"
#include "base/memory/memory.h"
#include "base/strings/format_helpers.h"
#include "service/security/profile_passwords.h"

namespace app {

namespace {

constexpr uint32_t k_min_length = 8;
constexpr double k_min_score = 20.0;

// Passwords too common to offer any protection, in lower case. Shorter ones
// are refused by their length already.
const char* const k_common_words[] = {
    "password",      "password1",  "password12", "password123", "passw0rd",   "p@ssw0rd",
    "12345678",      "123456789",  "1234567890", "0123456789",  "87654321",   "11111111",
    "00000000",      "12341234",   "qwertyui",   "qwertyuiop",  "asdfghjk",   "zxcvbnm1",
    "1q2w3e4r",      "1qaz2wsx",   "qazwsxedc",  "abcdefgh",    "abcd1234",   "iloveyou",
    "sunshine",      "princess",   "football",   "baseball",    "welcome1",   "superman",
    "trustno1",      "letmein1",   "starwars",   "whatever",    "computer",   "internet",
    "michelle",      "jennifer",   "corvette",   "mercedes",    "qwerty123",  "changeme",
    "administrator", "adminadmin", "rootroot",   "secret123",   "letmein123", "monkey123",
};

}  // namespace

double password_rating(const base::string_t& password) {
  const uint32_t n = password.length();
  base::auto_blob_t bytes(n == 0 ? 1 : n);
  password.copy_to(reinterpret_cast<char*>(bytes.data()));
  const double entropy = base::shannon_entropy(bytes.data(), n);
  const float step = base::mean_neighbour_difference(bytes.data(), n);
  bytes.wipe();
  return entropy * static_cast<double>(step);
}

bool check_password_strength(const base::string_t& password, double* score) {
  const uint32_t n = password.length();
  const double rating = password_rating(password);

  bool strong = n >= k_min_length && rating >= k_min_score;
  if (strong) {
    base::string_t lower = password;
    lower.to_lower();
    for (const char* word : k_common_words) {
      if (base::string_t::equals_text(word, lower)) strong = false;
    }
    lower.wipe();
  }
  if (score != nullptr) *score = strong ? rating : 0.0;
  return strong;
}

}  // namespace app
