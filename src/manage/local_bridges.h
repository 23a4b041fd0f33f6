#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/request.h"

// Readers of the bridge outputs. Pure, thread-safe, never fail.

// The bridge entries of a "BridgeList" output, in printed order: an array of
// {hub, interface} from the second and third non-empty cells of each data
// line. Heading, rule and "Number" lines and lines with a hub of "---" are
// dropped.
Json parse_bridge_list(std::string_view output);

// The adapter names of a "BridgeDeviceList" output, in the order found, each
// once (exact comparison). Table lines are read first (numbered rows, adapter
// or device rows, rows marked "(id="); when they give nothing, the lines that
// hold "(ID=" or "(id="; when those give nothing too, the bare lines that the
// tool prints on Linux between its command heading and the success marker.
std::vector<std::string> parse_bridge_devices(std::string_view output);

// GET /api/softether/bridge: {success: true, bridges}. Never fails: a failed
// run gives an empty list.
Json get_local_bridges(const Request& request);

// GET /api/softether/bridge/devices: {success: true, devices}. Reads the output
// whatever the exit code; never fails.
Json get_bridge_devices(const Request& request);

// The changes below run the tool once and answer {success: true, message} when
// its output holds the success marker; otherwise they fail with 500 and the
// run's failure detail (n = 200). The hub passes check_script_value as
// kHubName and the adapter name as kBridgeDevice (quoted: it may hold spaces)
// before anything runs (400).

// POST /api/softether/bridge, body LocalBridge {hub, interface}.
Json create_local_bridge(const Request& request);
// DELETE /api/softether/bridge/{hub}/{interface}.
Json delete_local_bridge(const Request& request);
