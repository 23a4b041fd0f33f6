#include "access/password_change.h"

#include "host/api_error.h"

Json change_system_password(const Request&) { throw ApiError(501, "Not Implemented"); }
