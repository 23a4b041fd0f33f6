#include "support/raw_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

std::string last_error() { return std::system_category().message(WSAGetLastError()); }

}  // namespace

RawSocket connect_loopback(std::uint16_t port, const std::string& from) {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("socket: " + last_error());
  sockaddr_in source{};
  source.sin_family = AF_INET;
  if (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
      bind(s, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
    std::string error = last_error();
    closesocket(s);
    throw std::runtime_error("bind to " + from + ": " + error);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::string error = last_error();
    closesocket(s);
    throw std::runtime_error("connect: " + error);
  }
  return static_cast<RawSocket>(s);
}

void close_socket(RawSocket socket) { closesocket(static_cast<SOCKET>(socket)); }

bool send_all(RawSocket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = ::send(static_cast<SOCKET>(socket), bytes.data(),
                            static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
    if (sent == SOCKET_ERROR) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool wait_readable(RawSocket socket, int milliseconds) {
  WSAPOLLFD readable{static_cast<SOCKET>(socket), POLLRDNORM, 0};
  return WSAPoll(&readable, 1, milliseconds) > 0;
}

long receive_some(RawSocket socket, char* buffer, std::size_t size, bool peek, bool& reset) {
  const int got =
      recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(size), peek ? MSG_PEEK : 0);
  reset = got == SOCKET_ERROR && WSAGetLastError() == WSAECONNRESET;
  return got == SOCKET_ERROR ? -1 : got;
}
