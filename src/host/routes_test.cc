#include "host/routes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Faults a table edit can make that nothing else would catch before a request
// reaches the wrong place.
TEST(RoutesTest, TableIsConsistent) {
  std::set<std::string> seen;
  std::set<std::string> open;
  for (const Route& route : API_ROUTES) {
    std::string name = std::string(route.method) + " " + std::string(route.path);
    EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
    EXPECT_NE(nullptr, route.handler) << name;
    EXPECT_TRUE(route.path.starts_with("/api/")) << name;
    EXPECT_EQ(route.body == BodyKind::kTyped, route.body_type != nullptr) << name;
    if (!route.needs_session) {
      open.insert(name);
      EXPECT_LE(route.max_body_bytes, kOpenBodyBytes) << name;
    }
  }
  EXPECT_EQ((std::set<std::string>{"GET /api/setup-status", "POST /api/setup-initial-password",
                                   "POST /api/login"}),
            open);
}

}  // namespace
