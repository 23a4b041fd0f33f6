#include "host/openapi.h"

#include <string>
#include <string_view>

#include "host/routes.h"

namespace {

Json json_content(Json schema) { return {{"application/json", {{"schema", std::move(schema)}}}}; }

Json schema_ref(std::string_view name) {
  return {{"$ref", "#/components/schemas/" + std::string(name)}};
}

Json path_parameters(std::string_view path) {
  Json parameters = Json::array();
  for (std::size_t open = path.find('{'); open != std::string_view::npos;
       open = path.find('{', open)) {
    std::size_t close = path.find('}', open);
    const std::string_view name = path.substr(open + 1, close - open - 1);
    const PathPlaceholder& kind = *find_placeholder(name);
    Json schema{{"type", kind.maximum != 0 ? "integer" : "string"}};
    if (kind.script_value) {
      if (!kind.script_value->may_be_empty) schema["minLength"] = 1;
      schema["maxLength"] = kind.script_value->max_bytes;
    }
    if (kind.maximum != 0) {
      schema["minimum"] = kind.minimum;
      schema["maximum"] = kind.maximum;
    }
    parameters.push_back({{"name", name},
                          {"in", "path"},
                          {"required", true},
                          {"description", kind.label},
                          {"schema", std::move(schema)}});
    open = close;
  }
  return parameters;
}

Json answers(const Route& route) {
  Json answers = Json::object();
  if (route.empty_answer)
    answers["204"] = {{"description", "Successful Response"}};
  else if (route.handler.download)
    answers["200"] = {{"description", "The file"},
                      {"content", {{"text/plain", {{"schema", {{"type", "string"}}}}}}}};
  else
    answers["200"] = {{"description", "Successful Response"},
                      {"content", json_content({{"type", "object"}})}};
  if (route.needs_session)
    answers["401"] = {{"description", "No or invalid session"},
                      {"content", json_content(schema_ref("Error"))}};
  if (route.body || route.path.find('{') != std::string_view::npos)
    answers["400"] = {{"description", "A body field or path value refused by its checks"},
                      {"content", json_content(schema_ref("Error"))}};
  if (route.body)
    answers["422"] = {{"description", "Validation Error"},
                      {"content", json_content(schema_ref("HTTPValidationError"))}};
  return answers;
}

Json operation(const Route& route) {
  Json operation = Json::object();
  Json parameters = path_parameters(route.path);
  if (!parameters.empty()) operation["parameters"] = std::move(parameters);
  if (route.body)
    operation["requestBody"] = {{"required", true},
                                {"content", json_content(schema_ref(route.body->name))}};
  operation["responses"] = answers(route);
  if (route.needs_session) operation["security"] = Json::array({{{"HTTPBearer", Json::array()}}});
  return operation;
}

// Route methods are upper-case words; the description keys them in lower case.
std::string method_key(std::string_view method) {
  std::string key(method);
  for (char& c : key) c = static_cast<char>(c - 'A' + 'a');
  return key;
}

Json component_schemas() {
  Json schemas = Json::object();
  for (const Route& route : API_ROUTES)
    if (route.body) schemas[route.body->name] = body_schema(*route.body);
  schemas["Error"] = {{"title", "Error"},
                      {"type", "object"},
                      {"properties", {{"detail", {{"type", "string"}}}}},
                      {"required", Json::array({"detail"})}};
  schemas["ValidationError"] = {{"title", "ValidationError"},
                                {"type", "object"},
                                {"properties",
                                 {{"loc", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                                  {"msg", {{"type", "string"}}},
                                  {"type", {{"type", "string"}}}}},
                                {"required", Json::array({"loc", "msg", "type"})}};
  schemas["HTTPValidationError"] = {
      {"title", "HTTPValidationError"},
      {"type", "object"},
      {"properties", {{"detail", {{"type", "array"}, {"items", schema_ref("ValidationError")}}}}}};
  return schemas;
}

}  // namespace

Json api_description() {
  Json paths = Json::object();
  for (const Route& route : API_ROUTES)
    paths[std::string(route.path)][method_key(route.method)] = operation(route);
  return {{"openapi", "3.1.0"},
          {"info", {{"title", kApiTitle}, {"version", kApiVersion}}},
          {"paths", std::move(paths)},
          {"components",
           {{"schemas", component_schemas()},
            {"securitySchemes", {{"HTTPBearer", {{"type", "http"}, {"scheme", "bearer"}}}}}}}};
}
