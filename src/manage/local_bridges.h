#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/body_types.h"
#include "core/request.h"

// Readers of the bridge outputs. Pure, thread-safe, never fail.

// The bridge entries of a "BridgeList" output, in printed order: an array of
// {hub, interface, status} from the second, third and fourth cells of each
// row of its table (status only where the tool prints it: "Operating",
// "Error", ...); a row without a hub or an adapter is left out.
Json parse_bridge_list(std::string_view output);

// The adapter names of a "BridgeDeviceList" output, in the order found, each
// once (exact comparison). Table rows are read first (numbered rows, adapter
// or device rows, rows marked "(id="), by bridge/tool_table.h; when they give
// nothing, the lines that hold "(ID=" or "(id="; when those give nothing too,
// the bare lines that the tool prints on Linux between its command heading
// and the success marker.
std::vector<std::string> parse_bridge_devices(std::string_view output);

// GET /api/softether/bridge: {success: true, bridges}; a bridge whose device
// is bridged to another hub too carries a "warning" (a layer-2 loop once a
// cascade joins the hubs). A failed run fails the request (tool_failure).
Json get_local_bridges(const Request& request);

// GET /api/softether/bridge/devices: {success: true, devices}. A failed run
// fails the request (tool_failure).
Json get_bridge_devices(const Request& request);

// The changes below run the tool once and answer {success: true, message} when
// its output holds the success marker; otherwise they fail with tool_failure
// naming the bridge. The hub passes check_script_value as kHubName and the
// adapter name as kBridgeDevice (quoted: it may hold spaces) before anything
// runs (400).

// The body of create_local_bridge.
extern const BodyType LOCAL_BRIDGE;

// POST /api/softether/bridge, body LocalBridge {hub, interface}. A hub or
// adapter name that is empty or only white space is refused with 400 (by the
// guard) before any run. It reads the list first: a pair that is there already
// is refused with 409 (the tool would answer success and change nothing); a
// device bridged to another hub is bridged still, with a "warning" that the
// message repeats.
Json create_local_bridge(const Request& request);
// DELETE /api/softether/bridge/{hub}/{interface}.
Json delete_local_bridge(const Request& request);
