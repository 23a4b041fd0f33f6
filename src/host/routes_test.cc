#include "host/routes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::set<std::string> placeholders_of(std::string_view path) {
  std::set<std::string> names;
  for (std::size_t open = path.find('{'); open != std::string_view::npos;
       open = path.find('{', open + 1))
    names.insert(std::string(path.substr(open + 1, path.find('}', open) - open - 1)));
  return names;
}

// Faults a table edit can make that nothing else would catch before a request
// reaches the wrong place.
TEST(RoutesTest, TableIsConsistent) {
  std::set<std::string> seen;
  std::set<std::string> open;
  std::set<std::string> named;
  for (const Route& route : API_ROUTES) {
    std::string name = std::string(route.method) + " " + std::string(route.path);
    EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
    EXPECT_NE(route.handler.json == nullptr, route.handler.download == nullptr) << name;
    EXPECT_TRUE(route.path.starts_with("/api/")) << name;
    if (!route.needs_session) {
      open.insert(name);
      EXPECT_LE(route.max_body_bytes, kOpenBodyBytes) << name;
    }
    for (const std::string& placeholder : placeholders_of(route.path)) {
      EXPECT_NE(nullptr, find_placeholder(placeholder))
          << "no kind for {" << placeholder << "}: " << name;
      named.insert(placeholder);
    }
  }
  EXPECT_EQ((std::set<std::string>{"GET /api/setup-status", "POST /api/setup-initial-password",
                                   "POST /api/login"}),
            open);
  for (const PathPlaceholder& kind : PATH_PLACEHOLDERS) {
    EXPECT_TRUE(named.contains(std::string(kind.name))) << "unused: " << kind.name;
    EXPECT_FALSE(kind.label.empty()) << kind.name;
    const int ways = (kind.script_value != nullptr) + (kind.maximum != 0) + (kind.check != nullptr);
    EXPECT_EQ(1, ways) << "one check for {" << kind.name << "}";
    EXPECT_EQ(kind.maximum != 0, !kind.refusal.empty()) << kind.name;
  }
}

// Every body a route takes declares each field once, with a Russian label
// and, for texts that enter a script, the same label the guard's refusal uses.
TEST(RoutesTest, BodiesAreDeclaredWhole) {
  for (const Route& route : API_ROUTES) {
    if (route.body == nullptr) continue;
    std::set<std::string> keys;
    for (const BodyField& field : route.body->fields) {
      EXPECT_TRUE(keys.insert(field.key).second) << route.body->name << "." << field.key;
      EXPECT_FALSE(field.label.empty()) << route.body->name << "." << field.key;
      EXPECT_EQ(field.presence == Presence::kDefault, !field.default_value.is_null())
          << route.body->name << "." << field.key;
      if (field.script_value) {
        EXPECT_EQ(field.script_value->label, field.label) << route.body->name << "." << field.key;
      }
    }
  }
}

}  // namespace
