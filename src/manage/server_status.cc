#include "manage/server_status.h"

#include <string_view>

#include "host/api_error.h"

Json get_server_status_info(const Request&) { throw ApiError(501, "Not Implemented"); }
Json parse_server_status(std::string_view) { return Json::object(); }
