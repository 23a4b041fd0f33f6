#include "manage/hub_users.h"

#include "host/api_error.h"

Json get_hub_sessions_detail(const Request&) { throw ApiError(501, "Not Implemented"); }
Json get_hub_users(const Request&) { throw ApiError(501, "Not Implemented"); }
Json create_user(const Request&) { throw ApiError(501, "Not Implemented"); }
Json set_user_password(const Request&) { throw ApiError(501, "Not Implemented"); }
Json delete_user(const Request&) { throw ApiError(501, "Not Implemented"); }
