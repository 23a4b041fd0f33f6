#include "manage/local_bridges.h"

#include "host/api_error.h"

Json get_local_bridges(const Request&) { throw ApiError(501, "Not Implemented"); }
Json get_bridge_devices(const Request&) { throw ApiError(501, "Not Implemented"); }
Json create_local_bridge(const Request&) { throw ApiError(501, "Not Implemented"); }
Json delete_local_bridge(const Request&) { throw ApiError(501, "Not Implemented"); }
