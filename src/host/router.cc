#include "host/router.h"

#include "core/text.h"

namespace {

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  path.remove_prefix(1);
  for (;;) {
    std::size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

void Router::add(std::string method, std::string_view pattern) {
  Route route{std::move(method), {}};
  for (std::string_view segment : split_path(pattern)) {
    bool placeholder = segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
    if (placeholder) segment = segment.substr(1, segment.size() - 2);
    route.segments.push_back({placeholder, std::string(segment)});
  }
  routes_.push_back(std::move(route));
}

bool Router::matches(const Route& route, const std::vector<std::string>& segments,
                     PathParams* params) {
  if (route.segments.size() != segments.size()) return false;
  params->clear();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& pattern = route.segments[i];
    if (pattern.placeholder) {
      if (segments[i].empty()) return false;
      params->emplace_back(pattern.text, segments[i]);
    } else if (pattern.text != segments[i]) {
      return false;
    }
  }
  return true;
}

Router::Match Router::match(std::string_view method, std::string_view target) const {
  Match result;
  std::string_view path = target_path(target);
  if (path.empty() || path.front() != '/') return result;

  std::vector<std::string> segments;
  for (std::string_view raw : split_path(path)) {
    std::optional<std::string> decoded = percent_decode(raw);
    // A dot segment names no resource of its own; refused, so that no value
    // reaching a handler or the tool can step up or stay in place.
    if (!decoded || !is_valid_utf8(*decoded) || *decoded == "." || *decoded == "..") {
      result.outcome = Outcome::kBadPath;
      return result;
    }
    segments.push_back(std::move(*decoded));
  }

  PathParams params;
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    if (!matches(routes_[i], segments, &params)) continue;
    if (routes_[i].method == method) {
      result.outcome = Outcome::kMatched;
      result.route = i;
      result.params = std::move(params);
      result.allowed_methods.clear();
      return result;
    }
    result.outcome = Outcome::kMethodNotAllowed;
    result.allowed_methods.push_back(routes_[i].method);
  }
  return result;
}
