#include "access/factory_reset.h"

#include "host/api_error.h"

Json reset_server_settings(const Request&) { throw ApiError(501, "Not Implemented"); }
