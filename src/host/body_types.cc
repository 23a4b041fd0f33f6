#include "host/body_types.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/api_error.h"

const BodyType LOGIN_REQUEST{
    "LoginRequest",
    {{"password", FieldType::kText, nullptr}, {"setup_code", FieldType::kText, ""}}};
const BodyType INITIAL_SETUP_REQUEST{"InitialSetupRequest",
                                     {{"password", FieldType::kText, nullptr, &kNewAdminPassword},
                                      {"setup_code", FieldType::kText, ""}}};
const BodyType CHANGE_PASSWORD_REQUEST{
    "ChangePasswordRequest",
    {{"current_password", FieldType::kText, nullptr},
     {"new_password", FieldType::kText, nullptr, &kNewAdminPassword}}};
const BodyType DDNS_SETTINGS{"DDNSSettings",
                             {{"hostname", FieldType::kText, nullptr, &kDdnsHostname},
                              {"enabled", FieldType::kBoolean, true}}};
const BodyType LOCAL_BRIDGE{"LocalBridge",
                            {{"hub", FieldType::kText, nullptr, &kHubName},
                             {"interface", FieldType::kText, nullptr, &kBridgeDevice}}};
const BodyType CASCADE_CONNECTION{"CascadeConnection",
                                  {{"name", FieldType::kText, nullptr, &kCascadeName},
                                   {"host", FieldType::kText, nullptr, &kCascadeHost},
                                   {"port", FieldType::kInteger, 443, nullptr, true},
                                   {"username", FieldType::kText, nullptr, &kCascadeUserName},
                                   {"password", FieldType::kText, nullptr, &kCascadePassword},
                                   {"hub", FieldType::kText, nullptr, &kHubName},
                                   {"destination_hub", FieldType::kText, nullptr, &kCascadeHub}}};
const BodyType ADMIN_IP_SETTINGS{"AdminIpSettings", {{"local_only", FieldType::kBoolean, nullptr}}};
// The texts below default to "" so that their handlers, which check them
// before any run, name what is missing in their own words.
const BodyType IPSEC_SETTINGS{"IpsecSettings",
                              {{"l2tp", FieldType::kBoolean, false},
                               {"l2tp_raw", FieldType::kBoolean, false},
                               {"etherip", FieldType::kBoolean, false},
                               {"psk", FieldType::kText, "", &kIpsecPsk},
                               {"default_hub", FieldType::kText, "", &kIpsecDefaultHub}}};
const BodyType PROTOCOL_SWITCH{"ProtocolSwitch", {{"enabled", FieldType::kBoolean, nullptr}}};
const BodyType LISTENER{"Listener", {{"port", FieldType::kInteger, nullptr, nullptr, true}}};
const BodyType CERT_REGENERATION{"CertRegeneration",
                                 {{"common_name", FieldType::kText, "", &kCertCommonName}}};
const BodyType CERT_IMPORT{
    "CertImport", {{"certificate", FieldType::kText, ""}, {"private_key", FieldType::kText, ""}}};
const BodyType SNAPSHOT_REQUEST{"SnapshotRequest", {{"reason", FieldType::kText, ""}}};
const BodyType RESTORE_CONFIRMATION{"RestoreConfirmation", {{"confirm", FieldType::kText, ""}}};

namespace {

Json problem(Json loc, std::string_view msg, std::string_view type) {
  return Json{{"loc", std::move(loc)}, {"msg", msg}, {"type", type}};
}

[[noreturn]] void refuse(Json problem) { throw ApiError(422, Json::array({std::move(problem)})); }

// The deepest nesting of arrays and objects in `raw`, counting brackets
// outside strings, up to `limit` + 1 (it stops there). One linear pass, so the
// parser that follows needs no callback: the callback parser of
// nlohmann-json rescans the parent after every closing bracket, which made a
// body of many empty objects cost seconds of CPU. On text that is not JSON the
// figure may be off, but never below the depth the parser would reach before
// it fails.
int nesting_depth(std::string_view raw, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) break;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The body as a JSON object, or the 422 that says why it is none.
BodyJson parse_object(std::string_view raw) {
  if (raw.empty()) refuse(problem(Json::array({"body"}), "Field required", "missing"));
  if (nesting_depth(raw, kMaxJsonDepth) > kMaxJsonDepth)
    refuse(problem(Json::array({"body"}), "JSON nested too deeply", "json_invalid"));
  BodyJson body = BodyJson::parse(raw, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded())
    refuse(problem(Json::array({"body"}), "JSON decode error", "json_invalid"));
  if (!body.is_object())
    refuse(problem(Json::array({"body"}), "Input should be a JSON object", "object_type"));
  return body;
}

bool has_type(const BodyJson& value, FieldType type) {
  switch (type) {
    case FieldType::kText:
      return value.is_string();
    case FieldType::kBoolean:
      return value.is_boolean();
    case FieldType::kInteger:
      if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      return value.is_number_integer();
  }
  return false;
}

std::string_view type_problem(FieldType type) {
  switch (type) {
    case FieldType::kText:
      return "string_type";
    case FieldType::kBoolean:
      return "bool_type";
    case FieldType::kInteger:
      return "int_type";
  }
  return "";
}

std::string_view type_message(FieldType type) {
  switch (type) {
    case FieldType::kText:
      return "Input should be a valid string";
    case FieldType::kBoolean:
      return "Input should be a valid boolean";
    case FieldType::kInteger:
      return "Input should be a valid 64-bit integer";
  }
  return "";
}

std::string_view schema_type(FieldType type) {
  switch (type) {
    case FieldType::kText:
      return "string";
    case FieldType::kBoolean:
      return "boolean";
    case FieldType::kInteger:
      return "integer";
  }
  return "";
}

}  // namespace

BodyJson validate_body(const BodyType& type, std::string_view raw) {
  BodyJson body = parse_object(raw);
  BodyJson result = BodyJson::object();
  Json problems = Json::array();
  for (const BodyField& field : type.fields) {
    auto found = body.find(field.name);
    if (found == body.end()) {
      if (field.default_value.is_null())
        problems.push_back(problem(Json::array({"body", field.name}), "Field required", "missing"));
      else
        result[field.name] = field.default_value;
    } else if (!has_type(*found, field.type)) {
      problems.push_back(problem(Json::array({"body", field.name}), type_message(field.type),
                                 type_problem(field.type)));
    } else {
      result[field.name] = std::move(*found);
    }
  }
  if (!problems.empty()) throw ApiError(422, std::move(problems));
  return result;
}

BodyJson validate_object_body(std::string_view raw) { return parse_object(raw); }

Json body_schema(const BodyType& type) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const BodyField& field : type.fields) {
    Json property{{"type", schema_type(field.type)}};
    if (field.script_value != nullptr) {
      if (!field.script_value->may_be_empty) property["minLength"] = 1;
      property["maxLength"] = field.script_value->max_bytes;
    }
    if (field.is_port) {
      property["minimum"] = kMinPort;
      property["maximum"] = kMaxPort;
    }
    if (field.default_value.is_null())
      required.push_back(field.name);
    else
      property["default"] = field.default_value;
    properties[field.name] = std::move(property);
  }
  return Json{{"title", type.name},
              {"type", "object"},
              {"properties", std::move(properties)},
              {"required", std::move(required)}};
}
