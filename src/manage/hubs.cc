#include "manage/hubs.h"

#include "host/api_error.h"

Json get_hubs(const Request&) { throw ApiError(501, "Not Implemented"); }
Json create_hub(const Request&) { throw ApiError(501, "Not Implemented"); }
Json set_hub_online(const Request&) { throw ApiError(501, "Not Implemented"); }
Json set_hub_offline(const Request&) { throw ApiError(501, "Not Implemented"); }
Json set_hub_password(const Request&) { throw ApiError(501, "Not Implemented"); }
Json delete_hub(const Request&) { throw ApiError(501, "Not Implemented"); }
