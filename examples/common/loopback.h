// TCP on the loopback interface, as a transport for TLS. A function that fails throws std::runtime_error.
#pragma once

#include <winsock2.h>

#include <functional>

#include "examples/common/sspi.h"

using Socket = CryptHandle<closesocket>;

// On a port that the system picks.
Socket loopback_listen();
uint16_t loopback_port(SOCKET listener);
Socket loopback_accept(SOCKET listener);
Socket loopback_connect(uint16_t port);

// Sends what the end has to say and feeds it what arrives, until `done` holds.
void sspi_talk(SspiEnd& end, SOCKET socket, const std::function<bool()>& done);
