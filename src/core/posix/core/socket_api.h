#pragma once

// The system's address functions and types (inet_pton, inet_ntop, in_addr,
// in6_addr, ntohl): the POSIX headers. The build puts this directory or the
// Windows one on the include path.
#include <arpa/inet.h>
#include <netinet/in.h>
