#pragma once

#include "host/request.h"

Json get_cascade_connections(const Request& request);
Json create_cascade_connection(const Request& request);
Json update_cascade_connection(const Request& request);
Json start_cascade_connection(const Request& request);
Json stop_cascade_connection(const Request& request);
Json get_cascade_connection_detail(const Request& request);
Json delete_cascade_connection(const Request& request);
