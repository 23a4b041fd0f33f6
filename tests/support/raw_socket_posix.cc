#include "support/raw_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

RawSocket connect_loopback(std::uint16_t port, const std::string& from) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in source{};
  source.sin_family = AF_INET;
  if (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
    std::string error = std::strerror(errno);
    close(fd);
    throw std::runtime_error("bind to " + from + ": " + error);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::string error = std::strerror(errno);
    close(fd);
    throw std::runtime_error("connect: " + error);
  }
  return fd;
}

void close_socket(RawSocket socket) { close(static_cast<int>(socket)); }

bool send_all(RawSocket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(static_cast<int>(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool wait_readable(RawSocket socket, int milliseconds) {
  for (;;) {
    pollfd readable{static_cast<int>(socket), POLLIN, 0};
    const int ready = poll(&readable, 1, milliseconds);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

long receive_some(RawSocket socket, char* buffer, std::size_t size, bool peek, bool& reset) {
  for (;;) {
    const ssize_t got = recv(static_cast<int>(socket), buffer, size, peek ? MSG_PEEK : 0);
    if (got < 0 && errno == EINTR) continue;
    reset = got < 0 && errno == ECONNRESET;
    return static_cast<long>(got);
  }
}
