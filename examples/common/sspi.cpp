#include "examples/common/sspi.h"

#include <algorithm>

namespace {

constexpr char PACKAGE_PATH_KEY[] = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\nvsecpkg.dll)";
constexpr uint8_t APPLICATION_DATA_RECORD = 23;

const SecurityFunctionTableA* load_package() {
  char path[MAX_PATH];
  DWORD size = sizeof path;
  check_status(HRESULT_FROM_WIN32(RegGetValueA(HKEY_LOCAL_MACHINE, PACKAGE_PATH_KEY, nullptr, RRF_RT_REG_SZ,
                                               nullptr, path, &size)),
               "Finding nvsecpkg.dll");
  const HMODULE package = LoadLibraryA(path);
  check(package != nullptr, "LoadLibrary");

  using HandIn = const SecurityFunctionTableA*(WINAPI*)(SecurityFunctionTableA*, SecurityFunctionTableW*);
  const auto hand_in = reinterpret_cast<HandIn>(
      reinterpret_cast<void*>(GetProcAddress(package, "NVPatchInitSecurityInterfaceA")));
  const SecurityFunctionTableA* table =
      hand_in ? hand_in(InitSecurityInterfaceA(), InitSecurityInterfaceW()) : nullptr;
  check(table != nullptr, "NVPatchInitSecurityInterfaceA");
  return table;
}

SecBufferDesc describe(std::span<SecBuffer> buffers) {
  return {SECBUFFER_VERSION, static_cast<ULONG>(buffers.size()), buffers.data()};
}

void append(Blob& to, const SecBuffer& from) {
  const auto* bytes = static_cast<const uint8_t*>(from.pvBuffer);
  to.insert(to.end(), bytes, bytes + from.cbBuffer);
}

}  // namespace

const SecurityFunctionTableA& sspi_package() {
  static const SecurityFunctionTableA* const table = load_package();
  return *table;
}

void check_status(SECURITY_STATUS status, const char* call) {
  SetLastError(static_cast<DWORD>(status));
  check(!FAILED(status), call);
}

SspiCredential::SspiCredential(ULONG use, const CERT_CONTEXT* certificate,
                               const SecurityFunctionTableA& table)
    : sspi(table) {
  SCHANNEL_CRED request = {
      .dwVersion = SCHANNEL_CRED_VERSION, .cCreds = certificate ? 1U : 0U, .paCred = &certificate};
  check_status(sspi.AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), use, nullptr,
                                              &request, nullptr, nullptr, &handle, nullptr),
               "AcquireCredentialsHandle");
}

SspiEnd::SspiEnd(SspiCredential& credential, std::string server_name, ULONG more_requests)
    : sspi(credential.sspi),
      requests(ISC_REQ_STREAM | ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | more_requests),
      credential_(&credential),
      client_(true),
      server_name_(std::move(server_name)) {
  SecInvalidateHandle(&context);
}

SspiEnd::SspiEnd(SspiCredential& credential, ULONG more_requests)
    : sspi(credential.sspi),
      requests(ASC_REQ_STREAM | ASC_REQ_CONFIDENTIALITY | ASC_REQ_ALLOCATE_MEMORY | more_requests),
      credential_(&credential),
      client_(false) {
  SecInvalidateHandle(&context);
}

SspiEnd::~SspiEnd() {
  if (SecIsValidHandle(&context)) sspi.DeleteSecurityContext(&context);
}

void SspiEnd::call_handshake(SecBufferDesc* input) {
  SecBuffer token = {0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc output = describe({&token, 1});
  CtxtHandle* existing = SecIsValidHandle(&context) ? &context : nullptr;
  if (client_) {
    status = sspi.InitializeSecurityContextA(&credential_->handle, existing, server_name_.data(), requests, 0,
                                             0, input, 0, &context, &output, &attributes, nullptr);
  } else {
    status = sspi.AcceptSecurityContext(&credential_->handle, existing, input, requests, 0, &context, &output,
                                        &attributes, nullptr);
  }
  if (!token.pvBuffer) return;
  append(outgoing, token);
  sspi.FreeContextBuffer(token.pvBuffer);
}

void SspiEnd::keep_extra(std::span<const SecBuffer> buffers) {
  const auto extra = std::ranges::find(buffers, ULONG{SECBUFFER_EXTRA}, &SecBuffer::BufferType);
  incoming_.erase(incoming_.begin(), incoming_.end() - (extra == buffers.end() ? 0 : extra->cbBuffer));
}

void SspiEnd::continue_handshake() {
  SecBuffer buffers[2] = {{size_of(incoming_), SECBUFFER_TOKEN, incoming_.data()}};
  SecBufferDesc input = describe(buffers);
  call_handshake(&input);
  if (FAILED(status)) return;
  keep_extra(buffers);

  if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
    if (on_certificate_request) credential_ = on_certificate_request;
    call_handshake(nullptr);
  }
  if (status == SEC_E_OK) {
    handshaking_ = false;
    ++handshakes;
  }
}

void SspiEnd::decrypt() {
  SecBuffer buffers[4] = {{size_of(incoming_), SECBUFFER_DATA, incoming_.data()}};
  SecBufferDesc message = describe(buffers);
  status = sspi.DecryptMessage(&context, &message, 0, nullptr);
  if (FAILED(status)) return;
  for (const SecBuffer& buffer : buffers) {
    if (status == SEC_E_OK && buffer.BufferType == SECBUFFER_DATA) append(received, buffer);
  }
  keep_extra(buffers);

  closed = status == SEC_I_CONTEXT_EXPIRED;
  if (status == SEC_I_RENEGOTIATE) {
    handshaking_ = true;
    if (client_) start();
  }
}

void SspiEnd::start() { call_handshake(nullptr); }

void SspiEnd::receive(std::span<const uint8_t> bytes) {
  incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
  while (!incoming_.empty() && !closed && !failed()) {
    // Data may still be on its way when another handshake begins.
    if (!handshaking_ || (handshakes > 0 && incoming_.front() == APPLICATION_DATA_RECORD)) {
      decrypt();
    } else {
      continue_handshake();
    }
    if (status == SEC_E_INCOMPLETE_MESSAGE) return;
  }
}

void SspiEnd::send(std::span<const uint8_t> data) {
  SecPkgContext_StreamSizes sizes{};
  if (!failed()) status = sspi.QueryContextAttributesA(&context, SECPKG_ATTR_STREAM_SIZES, &sizes);
  while (!data.empty() && !failed()) {
    const ULONG size = std::min(size_of(data), sizes.cbMaximumMessage);
    Blob record(sizes.cbHeader + size + sizes.cbTrailer);
    std::ranges::copy(data.first(size), &record[sizes.cbHeader]);
    SecBuffer buffers[4] = {{sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                            {size, SECBUFFER_DATA, &record[sizes.cbHeader]},
                            {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, &record[sizes.cbHeader + size]}};
    SecBufferDesc message = describe(buffers);
    status = sspi.EncryptMessage(&context, 0, &message, 0);
    if (failed()) return;
    for (const SecBuffer& buffer : buffers) append(outgoing, buffer);
    data = data.subspan(size);
  }
}

void SspiEnd::shut_down() {
  DWORD type = SCHANNEL_SHUTDOWN;
  SecBuffer token = {sizeof type, SECBUFFER_TOKEN, &type};
  SecBufferDesc input = describe({&token, 1});
  status = sspi.ApplyControlToken(&context, &input);
  if (!failed()) call_handshake(nullptr);
}

std::string SspiEnd::peer_name() {
  SecPkgContext_NamesA names{};
  if (sspi.QueryContextAttributesA(&context, SECPKG_ATTR_NAMES, &names) != SEC_E_OK) return {};
  std::string name = names.sUserName;
  sspi.FreeContextBuffer(names.sUserName);
  return name;
}

void sspi_exchange(SspiEnd& a, SspiEnd& b, size_t piece) {
  const auto carry = [piece](SspiEnd& from, SspiEnd& to) {
    const Blob bytes = std::exchange(from.outgoing, {});
    for (std::span rest(bytes); !rest.empty();) {
      const size_t size = std::min(piece, rest.size());
      to.receive(rest.first(size));
      rest = rest.subspan(size);
    }
  };
  while (!a.outgoing.empty() || !b.outgoing.empty()) {
    carry(a, b);
    carry(b, a);
  }
}
