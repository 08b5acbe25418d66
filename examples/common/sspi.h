// TLS through SSPI, apart from any transport: bytes go in, and bytes come out.
#pragma once

#include <windows.h>

#include <schannel.h>
#include <sspi.h>

#include "examples/common/crypto.h"

// The table of the installed TLS package. This hands the platform's tables to the package, as a patched
// platform would, so that it can pass connections without GOST on to the platform's own provider.
const SecurityFunctionTableA& sspi_package();

// Throws std::runtime_error, naming the call and the status, if that is a failure.
void check_status(SECURITY_STATUS status, const char* call);

class SspiCredential {
 public:
  // `use` is SECPKG_CRED_INBOUND for a server and SECPKG_CRED_OUTBOUND for a client, whose certificate may be
  // null.
  SspiCredential(ULONG use, const CERT_CONTEXT* certificate,
                 const SecurityFunctionTableA& table = sspi_package());
  SspiCredential(const SspiCredential&) = delete;
  ~SspiCredential() { sspi.FreeCredentialHandle(&handle); }

  const SecurityFunctionTableA& sspi;
  CredHandle handle;
};

// One end of a connection. Nothing here throws: the first failure stays in `status`, and ends all work.
class SspiEnd {
 public:
  // A client, which speaks first in start(), and a server. `requests` are further ISC_REQ_ or ASC_REQ_ flags.
  SspiEnd(SspiCredential& credential, std::string server_name, ULONG requests = 0);
  explicit SspiEnd(SspiCredential& credential, ULONG requests = 0);
  SspiEnd(const SspiEnd&) = delete;
  ~SspiEnd();

  // A client's first call. For a connected server, the request for another handshake.
  void start();
  // Takes bytes from the peer, in pieces of any size.
  void receive(std::span<const uint8_t> bytes);
  void send(std::span<const uint8_t> data);
  void shut_down();

  bool failed() const { return FAILED(status) && status != SEC_E_INCOMPLETE_MESSAGE; }
  bool connected() const { return handshakes > 0 && !handshaking_ && !closed && !failed(); }
  // The subject of the peer's certificate; empty if there is none.
  std::string peer_name();

  const SecurityFunctionTableA& sspi;
  CtxtHandle context;
  ULONG requests;
  SspiCredential* on_certificate_request = nullptr;  // what a client without certificate then goes on with

  Blob outgoing;  // for the peer
  Blob received;  // the peer's data
  SECURITY_STATUS status = SEC_E_OK;
  ULONG attributes = 0;
  unsigned handshakes = 0;  // completed so far
  bool closed = false;      // by the peer

 private:
  void call_handshake(SecBufferDesc* input);
  void continue_handshake();
  void decrypt();
  void keep_extra(std::span<const SecBuffer> buffers);

  SspiCredential* credential_;
  bool client_;
  std::string server_name_;
  bool handshaking_ = true;
  Blob incoming_;
};

// Carries bytes between two ends in one process, in pieces of at most that size, until both are silent.
void sspi_exchange(SspiEnd& a, SspiEnd& b, size_t piece = SIZE_MAX);
