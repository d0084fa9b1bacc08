#include <cstring>

#include "base/memory/blob.h"
#include "base/memory/memory.h"
#include "base/strings/format_helpers.h"
#include "service/security/common_passwords.h"
#include "service/security/profile_passwords.h"

namespace app {

namespace {

constexpr uint32_t k_min_length = 8;
constexpr double k_min_score = 20.0;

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

bool check_password_strength(const base::string_t& password, const common_passwords_t& common,
                             double* score) {
  const uint32_t n = password.length();
  const double rating = password_rating(password);

  bool strong = n >= k_min_length && rating >= k_min_score;
  if (strong && common.contains(password)) strong = false;
  if (score != nullptr) *score = strong ? rating : 0.0;
  return strong;
}

}  // namespace app
