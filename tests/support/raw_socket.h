#pragma once

// A blocking TCP client socket to loopback, the same on every platform.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using RawSocket = std::intptr_t;

// Connects to 127.0.0.1:`port` from the loopback address `from` (any of
// 127.0.0.0/8, so a test can play several clients); throws
// std::runtime_error when it cannot.
RawSocket connect_loopback(std::uint16_t port, const std::string& from = "127.0.0.1");
void close_socket(RawSocket socket);
// Sends all of `bytes`; false when the peer closed or reset the connection.
// Never raises SIGPIPE.
bool send_all(RawSocket socket, std::string_view bytes);
// True when data or the end can be read within `milliseconds`.
bool wait_readable(RawSocket socket, int milliseconds);
// Reads what is there (`peek`: leaves it there). The count; 0 at the end;
// -1 on a failure, with `reset` telling whether the peer reset the connection.
long receive_some(RawSocket socket, char* buffer, std::size_t size, bool peek, bool& reset);
