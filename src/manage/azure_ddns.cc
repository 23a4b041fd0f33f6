#include "manage/azure_ddns.h"

#include "host/api_error.h"

Json get_azure_status(const Request&) { throw ApiError(501, "Not Implemented"); }
Json enable_azure(const Request&) { throw ApiError(501, "Not Implemented"); }
Json disable_azure(const Request&) { throw ApiError(501, "Not Implemented"); }
Json get_ddns_status(const Request&) { throw ApiError(501, "Not Implemented"); }
Json check_ddns_hostname(const Request&) { throw ApiError(501, "Not Implemented"); }
Json set_ddns_hostname(const Request&) { throw ApiError(501, "Not Implemented"); }
