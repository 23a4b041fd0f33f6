#pragma once

#include "host/request.h"

Json get_hub_sessions_detail(const Request& request);
Json get_hub_users(const Request& request);
Json create_user(const Request& request);
Json set_user_password(const Request& request);
Json delete_user(const Request& request);
