#include "examples/common/loopback.h"

#include <array>

namespace {

constexpr DWORD PATIENCE_MS = 60'000;

// So that a peer that has given up does not leave this side waiting for good.
Socket impatient(SOCKET handle, const char* call) {
  check(handle != INVALID_SOCKET, call);
  Socket owner;
  *owner.put() = handle;
  setsockopt(owner, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&PATIENCE_MS), sizeof PATIENCE_MS);
  return owner;
}

Socket new_socket() {
  WSADATA library;
  check(WSAStartup(MAKEWORD(2, 2), &library) == 0, "WSAStartup");
  return impatient(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), "socket");
}

sockaddr_in address_of(uint16_t port) {
  sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons(port)};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

Socket loopback_listen() {
  Socket listener = new_socket();
  const sockaddr_in address = address_of(0);
  check(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "bind");
  check(listen(listener, SOMAXCONN) == 0, "listen");
  return listener;
}

uint16_t loopback_port(SOCKET listener) {
  sockaddr_in address{};
  int size = sizeof address;
  check(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0, "getsockname");
  return ntohs(address.sin_port);
}

Socket loopback_accept(SOCKET listener) { return impatient(accept(listener, nullptr, nullptr), "accept"); }

Socket loopback_connect(uint16_t port) {
  Socket connection = new_socket();
  const sockaddr_in address = address_of(port);
  check(connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "connect");
  return connection;
}

void sspi_talk(SspiEnd& end, SOCKET socket, const std::function<bool()>& done) {
  for (std::array<uint8_t, 4096> buffer;;) {
    if (end.failed()) check_status(end.status, "TLS");
    const Blob bytes = std::exchange(end.outgoing, {});
    const int size = static_cast<int>(bytes.size());
    check(size == 0 || send(socket, reinterpret_cast<const char*>(bytes.data()), size, 0) == size, "send");
    if (done()) return;

    const int count =
        recv(socket, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
    check(count >= 0, "recv");
    expect(count > 0, "the peer does not hang up");
    end.receive(std::span(buffer).first(static_cast<size_t>(count)));
  }
}
