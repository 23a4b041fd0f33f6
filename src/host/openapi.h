#pragma once

#include "core/json.h"

// The API description served at "/openapi.json".
inline constexpr const char* kApiTitle = "Tarnwick Server Admin";
inline constexpr const char* kApiVersion = "2.0.0";

// The OpenAPI 3 description of API_ROUTES: every route with its method, path
// placeholders, body schema (the body types as component schemas) and
// answers. Pure and thread-safe.
Json api_description();
