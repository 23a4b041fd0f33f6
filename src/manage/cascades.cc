#include "manage/cascades.h"

#include "host/api_error.h"

Json get_cascade_connections(const Request&) { throw ApiError(501, "Not Implemented"); }
Json create_cascade_connection(const Request&) { throw ApiError(501, "Not Implemented"); }
Json update_cascade_connection(const Request&) { throw ApiError(501, "Not Implemented"); }
Json start_cascade_connection(const Request&) { throw ApiError(501, "Not Implemented"); }
Json stop_cascade_connection(const Request&) { throw ApiError(501, "Not Implemented"); }
Json get_cascade_connection_detail(const Request&) { throw ApiError(501, "Not Implemented"); }
Json delete_cascade_connection(const Request&) { throw ApiError(501, "Not Implemented"); }
