#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Path placeholders by name, in the order the pattern names them.
using PathParams = std::vector<std::pair<std::string, std::string>>;

// Matches request paths against route patterns. A pattern is a path whose
// segments are literal texts or placeholders "{name}"; a placeholder matches
// exactly one non-empty segment. Each segment of the request path is
// percent-decoded on its own before matching, so an encoded "/" stays inside
// its segment and a decoded value is never split or decoded again. A segment
// that decodes to "." or ".." matches nothing: the path is refused. The query
// string is ignored. Built once, then only read: match() is thread-safe.
class Router {
 public:
  enum class Outcome {
    kMatched,
    kNotFound,          // no pattern matches the path
    kMethodNotAllowed,  // a pattern matches the path, but not with this method
    kBadPath,           // a segment is not valid percent-encoded UTF-8, or is "."
                        // or ".." (also when written with percent escapes)
  };

  struct Match {
    Outcome outcome = Outcome::kNotFound;
    // kMatched: index of the route, counted in the order of add().
    std::size_t route = 0;
    // kMatched: the decoded placeholder values.
    PathParams params;
    // kMethodNotAllowed: the methods the path does take, in the order added.
    std::vector<std::string> allowed_methods;
  };

  // Adds the route `method` `pattern`. `pattern` begins with "/".
  void add(std::string method, std::string_view pattern);

  // The first route, in the order added, whose method is `method` and whose
  // pattern matches the path of `target` (an origin-form request target).
  Match match(std::string_view method, std::string_view target) const;

 private:
  struct Segment {
    bool placeholder;
    std::string text;  // the literal, or the placeholder's name
  };
  struct Route {
    std::string method;
    std::vector<Segment> segments;
  };

  static bool matches(const Route& route, const std::vector<std::string>& segments,
                      PathParams* params);

  std::vector<Route> routes_;
};

// `text` with every "%XY" (two hex digits) replaced by the byte it stands for;
// nullopt when a "%" is not followed by two hex digits. "+" stays "+".
std::optional<std::string> percent_decode(std::string_view text);

// The path of a request target: everything before the first "?".
std::string_view target_path(std::string_view target);
