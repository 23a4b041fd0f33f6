#include "access/password_flows.h"

#include <algorithm>
#include <cstddef>

#include "core/api_error.h"

std::mutex PASSWORD_FLOWS;

bool same_password(std::string_view offered, std::string_view stored) {
  // No early exit: every byte up to the longer length is looked at.
  unsigned difference = offered.size() != stored.size();
  const std::size_t length = std::max(offered.size(), stored.size());
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char a = i < offered.size() ? offered[i] : 0;
    const unsigned char b = i < stored.size() ? stored[i] : 0;
    difference |= a ^ b;
  }
  return difference == 0;
}

std::unique_lock<std::mutex> try_password_flows() {
  std::unique_lock lock(PASSWORD_FLOWS, std::try_to_lock);
  if (!lock.owns_lock()) {
    throw ApiError(
        503, "Выполняется другая операция с паролем, повторите попытку через несколько секунд", 2);
  }
  return lock;
}
