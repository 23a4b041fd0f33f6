#pragma once

#include "host/request.h"

Json get_local_bridges(const Request& request);
Json get_bridge_devices(const Request& request);
Json create_local_bridge(const Request& request);
Json delete_local_bridge(const Request& request);
