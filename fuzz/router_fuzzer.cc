// The route table's router on any method and request target: the first byte
// picks the method, the rest is the target. Whatever it answers agrees with a
// plain reading of the table: a match is the first route whose method and
// pattern fit the percent-decoded segments, its placeholders hold those
// segments, 405 names exactly the methods whose patterns fit, and 404 means
// that none fits; a segment that is not UTF-8 once decoded, or decodes to "."
// or "..", is a bad path. Percent-decoding undoes percent-encoding of any
// bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "fuzz_check.h"
#include "host/router.h"
#include "host/routes.h"
#include "tool_output.h"

namespace {

const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH", "get"};

const Router& router() {
  static const Router built = [] {
    Router r;
    for (const Route& route : API_ROUTES) r.add(std::string(route.method), route.path);
    return r;
  }();
  return built;
}

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t slash; (slash = path.find('/')) != std::string_view::npos;) {
    parts.push_back(path.substr(0, slash));
    path.remove_prefix(slash + 1);
  }
  parts.push_back(path);
  return parts;
}

// The placeholder values when `pattern` fits `segments`, else nullopt.
std::optional<PathParams> fit(std::string_view pattern, const std::vector<std::string>& segments) {
  const std::vector<std::string_view> parts = split(pattern.substr(1));
  if (parts.size() != segments.size()) return std::nullopt;
  PathParams params;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].starts_with('{')) {
      if (segments[i].empty()) return std::nullopt;
      params.emplace_back(std::string(parts[i].substr(1, parts[i].size() - 2)), segments[i]);
    } else if (parts[i] != segments[i]) {
      return std::nullopt;
    }
  }
  return params;
}

std::string percent_encode(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : bytes) encoded += {'%', kHex[c >> 4], kHex[c & 15]};
  return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string method = kMethods[data[0] % std::size(kMethods)];
  const std::string_view target = as_bytes(data + 1, size - 1);

  FUZZ_CHECK(percent_decode(percent_encode(target)) == std::string(target));

  const Router::Match match = router().match(method, target);
  const std::string_view path = target_path(target);
  FUZZ_CHECK(path.find('?') == std::string_view::npos);

  std::optional<std::vector<std::string>> segments;
  if (path.starts_with('/')) {
    segments.emplace();
    for (std::string_view raw : split(path.substr(1))) {
      const std::optional<std::string> decoded = percent_decode(raw);
      if (!decoded || !is_valid_utf8(*decoded) || *decoded == "." || *decoded == "..") {
        FUZZ_CHECK(match.outcome == Router::Outcome::kBadPath);
        return 0;
      }
      segments->push_back(*decoded);
    }
  }
  FUZZ_CHECK(match.outcome != Router::Outcome::kBadPath);

  std::optional<std::size_t> first;
  std::optional<PathParams> first_params;
  std::vector<std::string> fitting_methods;
  for (std::size_t i = 0; segments && i < API_ROUTES.size(); ++i) {
    std::optional<PathParams> params = fit(API_ROUTES[i].path, *segments);
    if (!params) continue;
    if (API_ROUTES[i].method == method && !first) {
      first = i;
      first_params = std::move(params);
    }
    if (!first) fitting_methods.emplace_back(API_ROUTES[i].method);
  }

  switch (match.outcome) {
    case Router::Outcome::kMatched:
      FUZZ_CHECK(first && match.route == *first);
      FUZZ_CHECK(match.params == *first_params);
      break;
    case Router::Outcome::kMethodNotAllowed:
      FUZZ_CHECK(!first && !fitting_methods.empty());
      FUZZ_CHECK(match.allowed_methods == fitting_methods);
      break;
    case Router::Outcome::kNotFound:
      FUZZ_CHECK(!first && fitting_methods.empty());
      break;
    case Router::Outcome::kBadPath:
      break;
  }
  return 0;
}
