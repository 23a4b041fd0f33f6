#pragma once

#include <string>
#include <string_view>

#include "core/request.h"

// The server's log files ("LogFileList", "LogFileGet ... /SAVEPATH:" into a
// private directory), the syslog state ("SyslogGet": with syslog on the
// server stops writing its local log files) and the connection history read
// from a hub's security log.

// The entries of a "LogFileList" output: [{name, size (bytes, tool_number),
// updated (tool_time)}], each null when it does not read. Pure.
Json parse_log_file_list(std::string_view output);

// {enabled, mode, host, port} from a "SyslogGet" output. Pure.
Json parse_syslog(std::string_view output);

// The sessions a security log records, newest start first: [{session, user,
// client_address, client_port, start, end, bytes_out, bytes_in,
// interrupted}]; a value the log does not hold (a session still open, or
// begun in an older file) is null. `interrupted` is true for a session
// without an end that began before `server_started` (the server's start time
// as ServerStatusGet prints it; "" when unknown): the restart ended it
// without a line in the log. Pure.
Json parse_connection_history(std::string_view log, std::string_view server_started = {});

// True when `name` is a log file name as the server lists it:
// "server_log/F", "security_log/HUB/F" or "packet_log/HUB/F", F ending in
// ".log", each part a bare command value without "..". Pure.
bool is_log_file_name(std::string_view name);

// The check of the {name} a path names: ApiError 400 "Недопустимое имя файла
// журнала" unless is_log_file_name.
void check_log_file_name(const std::string& name);

// GET /api/softether/logs: {success, files, syslog}.
Json get_log_files(const Request& request);
// Log downloads that may be under way at once; one more is answered 503 with
// Retry-After.
inline constexpr int kMaxLogDownloads = 4;

// GET /api/softether/logs/{name}: one file for download, its bytes as the
// server wrote them (text/plain, saved under the file's own name), read from
// a private copy while it is sent; 400 for a malformed name, 404 for a file
// the server does not have, 503 while kMaxLogDownloads are under way.
Download get_log_file(const Request& request);
// GET /api/softether/server-log: the newest server log's last lines {success,
// file, lines, syslog}.
Json get_server_log(const Request& request);
// GET /api/softether/hubs/{hub_name}/security-log: the newest security log
// of the hub, its last lines and the connection history of its newest files
// (parse_connection_history, with the server's start time read in the same
// run as the list of files) {success, file, lines, connections, syslog}; 404
// when the hub does not exist.
Json get_hub_security_log(const Request& request);
// GET /api/softether/hubs/{hub_name}/users/{username}/connections: the
// history entries of one user {success, connections, syslog}; 404 when the
// hub does not exist.
Json get_user_connections(const Request& request);
