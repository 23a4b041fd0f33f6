#pragma once

// The system's address functions and types (inet_pton, inet_ntop, in_addr,
// in6_addr, ntohl): Winsock's headers (ws2_32). The build puts this directory
// or the POSIX one on the include path.
#include <winsock2.h>
#include <ws2tcpip.h>
