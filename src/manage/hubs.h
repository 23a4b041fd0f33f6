#pragma once

#include "host/request.h"

Json get_hubs(const Request& request);
Json create_hub(const Request& request);
Json set_hub_online(const Request& request);
Json set_hub_offline(const Request& request);
Json set_hub_password(const Request& request);
Json delete_hub(const Request& request);
