#include "host/openapi.h"

#include <string>
#include <string_view>

#include "bridge/script_values.h"
#include "host/routes.h"

namespace {

Json json_content(Json schema) { return {{"application/json", {{"schema", std::move(schema)}}}}; }

Json schema_ref(std::string_view name) {
  return {{"$ref", "#/components/schemas/" + std::string(name)}};
}

// What the handlers admit of each path placeholder, for its schema.
const ScriptValue* placeholder_value(std::string_view name) {
  if (name == "hub_name" || name == "hub") return &kHubName;
  if (name == "username") return &kUserName;
  if (name == "conn_name") return &kCascadeName;
  if (name == "interface") return &kBridgeDevice;
  return nullptr;
}

Json path_parameters(std::string_view path) {
  Json parameters = Json::array();
  for (std::size_t open = path.find('{'); open != std::string_view::npos;
       open = path.find('{', open)) {
    std::size_t close = path.find('}', open);
    const std::string_view name = path.substr(open + 1, close - open - 1);
    Json schema{{"type", "string"}};
    if (const ScriptValue* value = placeholder_value(name)) {
      schema["minLength"] = 1;
      schema["maxLength"] = value->max_bytes;
    }
    parameters.push_back(
        {{"name", name}, {"in", "path"}, {"required", true}, {"schema", std::move(schema)}});
    open = close;
  }
  return parameters;
}

Json answers(const Route& route) {
  Json answers = Json::object();
  if (route.empty_answer)
    answers["204"] = {{"description", "Successful Response"}};
  else
    answers["200"] = {{"description", "Successful Response"},
                      {"content", json_content({{"type", "object"}})}};
  if (route.needs_session)
    answers["401"] = {{"description", "No or invalid session"},
                      {"content", json_content(schema_ref("Error"))}};
  if (route.body != BodyKind::kNone)
    answers["422"] = {{"description", "Validation Error"},
                      {"content", json_content(schema_ref("HTTPValidationError"))}};
  return answers;
}

Json operation(const Route& route) {
  Json operation = Json::object();
  Json parameters = path_parameters(route.path);
  if (!parameters.empty()) operation["parameters"] = std::move(parameters);
  if (route.body == BodyKind::kTyped)
    operation["requestBody"] = {{"required", true},
                                {"content", json_content(schema_ref(route.body_type->name))}};
  if (route.body == BodyKind::kObject)
    operation["requestBody"] = {
        {"required", true},
        {"content", json_content({{"type", "object"}, {"additionalProperties", true}})}};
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
    if (route.body_type) schemas[route.body_type->name] = body_schema(*route.body_type);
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
