#pragma once

#include <string>
#include <string_view>

#include "bridge/body_types.h"
#include "core/request.h"

// The VPN protocols the server offers (L2TP/IPsec, OpenVPN, SSTP), its UDP
// ports and its TCP listeners. Builds 5.x set OpenVPN and SSTP through
// "ProtoOptionsSet" and the UDP ports through "PortsUDPSet"; 4.x builds have
// "OpenVpnEnable" and "SstpEnable" instead. Which one the server is comes from
// "ServerInfoGet", and what it supports from "Caps".

// What "ServerInfoGet" and "Caps" say about the build: {version, major,
// build, ipsec, openvpn, sstp} (the last three: supported or not). Pure.
Json parse_build_facts(std::string_view server_info, std::string_view caps);

// The rows of a "ProtoOptionsGet" table: [{name, type, value}]. Pure.
Json parse_protocol_options(std::string_view output);

// The ports of a "PortsUDPGet" output ("443, 992"), in order. Pure.
Json parse_udp_ports(std::string_view output);

// The rows of a "ListenerList" table: [{port, enabled, status}]. Pure.
Json parse_listeners(std::string_view output);

// GET /api/softether/protocols: {success, build, ipsec, openvpn, sstp,
// udp_ports}; a protocol the build lacks is {supported: false}. Two runs.
Json get_protocols(const Request& request);

// The body of set_ipsec. Its texts default to "" so that the handler, which
// checks them before any run, names what is missing in its own words.
extern const BodyType IPSEC_SETTINGS;

// PUT /api/softether/protocols/ipsec {l2tp, l2tp_raw, etherip, psk,
// default_hub}: every field required; 404 when the hub does not exist.
// Takes a snapshot first.
Json set_ipsec(const Request& request);

// The check of the {protocol} a path names: "openvpn" or "sstp", else
// ApiError 404 "Неизвестный протокол".
void check_protocol_name(const std::string& name);

// The body of set_protocol_enabled.
extern const BodyType PROTOCOL_SWITCH;

// PUT /api/softether/protocols/{protocol} {enabled}: protocol "openvpn" or
// "sstp". Takes a snapshot first.
Json set_protocol_enabled(const Request& request);

// The body of set_udp_ports.
extern const BodyType UDP_PORTS;

// PUT /api/softether/ports/udp {ports: [1..65535, at most 32, no repeats]}.
// Takes a snapshot first.
Json set_udp_ports(const Request& request);

// GET /api/softether/listeners: {success, listeners, panel_port, warning}.
Json get_listeners(const Request& request);
// The body of create_listener.
extern const BodyType LISTENER;

// POST /api/softether/listeners {port}.
Json create_listener(const Request& request);
// POST /api/softether/listeners/{port}/enable and .../disable, DELETE
// /api/softether/listeners/{port}. Disabling or deleting the listener the
// panel itself reaches the server through is refused with 409.
Json enable_listener(const Request& request);
Json disable_listener(const Request& request);
Json delete_listener(const Request& request);
