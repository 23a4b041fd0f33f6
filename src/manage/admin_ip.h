#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/body_types.h"
#include "core/json.h"
#include "core/request.h"

// The VPN server's own management interface answers on every TCP listener
// and has no lockout of its own. Its file adminip.txt in SOFTETHER_CONFIG_DIR
// lists the addresses it takes management connections from; the server reads
// it anew on each connection, and without the file it takes them from
// anywhere. The panel offers one setting of it: this machine only.

// The rules of an adminip.txt text: each line without its comment ("#" or
// "//" to the end), its words joined by one space; empty lines left out. Pure.
std::vector<std::string> read_admin_ip_rules(std::string_view text);

// The rules the panel writes: the loopback addresses, IPv4 and IPv6.
const std::vector<std::string>& local_only_rules();

// GET /api/softether/admin-ip: {success: true, path, available (the
// configuration directory exists), exists (the file does), local_only (the
// file holds exactly local_only_rules()), rules}. Reads only files; never
// runs the tool.
Json get_admin_ip(const Request& request);

// The body of set_admin_ip.
extern const BodyType ADMIN_IP_SETTINGS;

// PUT /api/softether/admin-ip, body AdminIpSettings {local_only}. On true,
// writes the file with local_only_rules() (a new file renamed over the old),
// then makes sure the panel still reaches the server's management on a new
// connection; when it does not, removes the file again and answers 500, and
// when it does, ends the held tool sessions, which were opened before. On false, removes the
// file. Answers get_admin_ip()'s object with a message. 409 when the
// configuration directory is missing or the file holds rules of someone
// else's (the panel never drops them); 500 when the file cannot be written
// or removed. One change at a time.
Json set_admin_ip(const Request& request);
