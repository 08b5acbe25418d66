#include "tls/dispatch_handshake.h"

#include "tls/handshake_calls.h"
#include "tls/own_engine.h"
#include "tls/platform_provider.h"

namespace {

// One call of either kind, with its handles resolved.
struct Wrappers {
  DispatchHandle& credential;
  DispatchHandle& context;
  bool first_call;

  SecHandle* existing(SecHandle& engine_context) const { return first_call ? nullptr : &engine_context; }
};

// A handle that names no context begins a new one, unless it names a credential.
template <class Run>
SECURITY_STATUS with_wrappers(CredHandle* credential, CtxtHandle* context, CtxtHandle* new_context, Run run) {
  DispatchHandle* given = ssp_handle_lookup(credential, CREDENTIAL_HANDLE);
  if (!given || ssp_handle_lookup(context, CREDENTIAL_HANDLE)) return SEC_E_INTERNAL_ERROR;
  if (DispatchHandle* existing = ssp_handle_lookup(context, CONTEXT_HANDLE)) {
    if (existing->route == ROUTE_PLATFORM && given->route == ROUTE_OWN) return SEC_E_UNKNOWN_CREDENTIALS;
    return run(Wrappers{*given, *existing, false});
  }

  if (!new_context) return SEC_E_INTERNAL_ERROR;
  CryptMemory<DispatchHandle> created = ssp_handle_new(CONTEXT_HANDLE, given->route);
  if (!created) return SEC_E_INSUFFICIENT_MEMORY;
  const SECURITY_STATUS status = run(Wrappers{*given, *created, true});
  if (FAILED(status) || ssp_handle_insert(*new_context, created)) return status;
  ssp_delete_engine_contexts(*created);
  return SEC_E_INSUFFICIENT_MEMORY;
}

// The arguments of InitializeSecurityContext that are not handles.
template <class Char>
struct ClientCall {
  Char* target_name;
  ULONG requests;
  ULONG reserved1;
  ULONG representation;
  SecBufferDesc* input;
  ULONG reserved2;
  SecBufferDesc* output;
  ULONG* attributes;
  TimeStamp* expiry;
};

template <class Char>
SECURITY_STATUS call_engine(Route engine, const Wrappers& wrappers, const ClientCall<Char>& call) {
  const SspTable<Char>& table = engine == ROUTE_OWN ? ssp_own_table<Char>() : ssp_platform_table<Char>;
  const auto handle = engine == ROUTE_OWN ? &DispatchHandle::own : &DispatchHandle::platform;
  SecHandle& context = wrappers.context.*handle;
  return ssp_call(table.initialize_context, &(wrappers.credential.*handle), wrappers.existing(context),
                  call.target_name, call.requests, call.reserved1, call.representation, call.input,
                  call.reserved2, &context, call.output, call.attributes, call.expiry);
}

// What the own engine made of a token, kept apart so that the caller's buffers stay as the platform needs
// them. The bytes themselves are not touched before there are keys.
struct Trial {
  std::array<SecBuffer, 2> input;
  SecBuffer output = NO_BUFFER;
  ULONG attributes = 0;
  SECURITY_STATUS status = SEC_E_OK;
};

template <class Char>
Trial try_own_engine(const Wrappers& wrappers, ClientCall<Char> call, const SecBuffer& token) {
  Trial trial = {{token, NO_BUFFER}};
  SecBufferDesc input = {SECBUFFER_VERSION, static_cast<ULONG>(trial.input.size()), trial.input.data()};
  SecBufferDesc output = {SECBUFFER_VERSION, 1, &trial.output};
  call.input = &input;
  call.output = &output;
  call.attributes = &trial.attributes;
  trial.status = call_engine(ROUTE_OWN, wrappers, call);
  return trial;
}

void leave_to_platform(DispatchHandle& context) {
  ssp_own_table<char>().delete_context(&context.own);
  context.route = ROUTE_PLATFORM;
}

void leave_to_own_engine(DispatchHandle& context) {
  ssp_call(ssp_platform_table<char>.delete_context, &context.platform);
  context.platform = NO_HANDLE;
  context.route = ROUTE_OWN;
}

template <class Char>
SECURITY_STATUS begin_with_both(const Wrappers& wrappers, const ClientCall<Char>& call) {
  const SECURITY_STATUS status = call_engine(ROUTE_PLATFORM, wrappers, call);
  const std::span<SecBuffer> outputs = ssp_buffers(call.output);
  const bool adopted = status == SEC_I_CONTINUE_NEEDED && !outputs.empty() && outputs.front().cbBuffer != 0 &&
                       try_own_engine(wrappers, call, outputs.front()).status == SEC_I_CONTINUE_NEEDED;
  if (!adopted) leave_to_platform(wrappers.context);
  return status;
}

// The platform cannot speak the suite, so even a failure is the own engine's to report.
template <class Char>
SECURITY_STATUS hand_over_to_own_engine(const Wrappers& wrappers, const ClientCall<Char>& call,
                                        const Trial& trial) {
  leave_to_own_engine(wrappers.context);
  std::ranges::copy(trial.input, ssp_buffers(call.input).begin());
  ssp_buffers(call.output).front() = trial.output;
  *call.attributes = trial.attributes;
  return trial.status;
}

// Until the server's hello is whole, the platform reads the record that the own engine has read, and no more,
// so that either can go on from the next one. A platform that fails on it leaves the connection to the own
// engine; one that does more than wait for the rest has taken the connection.
template <class Char>
SECURITY_STATUS read_with_both(const Wrappers& wrappers, const ClientCall<Char>& call, const Trial& trial) {
  SecBuffer& token = ssp_buffers(call.input)[0];
  const SecBuffer& unread = trial.input[1];
  const ULONG behind = unread.BufferType == SECBUFFER_EXTRA ? unread.cbBuffer : 0;
  std::array<SecBuffer, 2> record = {SecBuffer{token.cbBuffer - behind, token.BufferType, token.pvBuffer},
                                     NO_BUFFER};
  SecBufferDesc input = {SECBUFFER_VERSION, static_cast<ULONG>(record.size()), record.data()};
  ClientCall<Char> platform_call = call;
  platform_call.input = &input;
  const SECURITY_STATUS status = call_engine(ROUTE_PLATFORM, wrappers, platform_call);
  if (FAILED(status)) return hand_over_to_own_engine(wrappers, call, trial);

  const ULONG left = behind + (record[1].BufferType == SECBUFFER_EXTRA ? record[1].cbBuffer : 0);
  const MutableBytes bytes = ssp_buffer_bytes(token);
  ssp_buffers(call.input)[1] = left ? ssp_buffer(SECBUFFER_EXTRA, bytes.last(left)) : unread;
  if (status != SEC_I_CONTINUE_NEEDED || left != behind || ssp_buffers(call.output).front().cbBuffer != 0) {
    leave_to_platform(wrappers.context);
  }
  return status;
}

template <class Char>
SECURITY_STATUS decide_between_both(const Wrappers& wrappers, const ClientCall<Char>& call) {
  const std::span<SecBuffer> inputs = ssp_buffers(call.input);
  const std::span<SecBuffer> outputs = ssp_buffers(call.output);
  if (inputs.empty() || inputs.front().cbBuffer == 0) return SEC_E_INCOMPLETE_MESSAGE;
  if (inputs.size() < 2 || outputs.empty() || !call.attributes) return SEC_E_INTERNAL_ERROR;

  const Trial trial = try_own_engine(wrappers, call, inputs.front());
  if (trial.status == SEC_E_INCOMPLETE_MESSAGE) {
    inputs[1] = trial.input[1];
    return trial.status;
  }
  switch (ssp_server_choice(&wrappers.context.own)) {
    case TlsServerChoice::THIS_ENGINE: return hand_over_to_own_engine(wrappers, call, trial);
    case TlsServerChoice::UNKNOWN: return read_with_both(wrappers, call, trial);
    case TlsServerChoice::ANOTHER_ENGINE: break;
  }
  leave_to_platform(wrappers.context);
  return call_engine(ROUTE_PLATFORM, wrappers, call);
}

// A session of the own engine shows that the server speaks GOST.
template <class Char>
bool has_own_session(const DispatchHandle& credential, const Char* target_name) {
  if constexpr (std::is_same_v<Char, char>) {
    return target_name &&
           tls_session_lookup(*ssp_cred_from_handle(&credential.own), target_name, std::time(nullptr));
  }
  return false;
}

template <class Char>
SECURITY_STATUS route_client_call(const Wrappers& wrappers, const ClientCall<Char>& call) {
  Route& route = wrappers.context.route;
  if (route == ROUTE_BOTH && wrappers.first_call && has_own_session(wrappers.credential, call.target_name)) {
    route = ROUTE_OWN;
  }
  if (route != ROUTE_BOTH) return call_engine(route, wrappers, call);
  if (wrappers.credential.route != ROUTE_BOTH) return SEC_E_UNKNOWN_CREDENTIALS;
  return wrappers.first_call ? begin_with_both(wrappers, call) : decide_between_both(wrappers, call);
}

ACCEPT_SECURITY_CONTEXT_FN platform_accept_entry() {
  return ssp_platform_table_held<char>() ? ssp_platform_table<char>.accept_context
                                         : ssp_platform_table<wchar_t>.accept_context;
}

}  // namespace

template <class Char>
SECURITY_STATUS WINAPI ssp_dispatch_initialize_security_context(
    CredHandle* credential, CtxtHandle* context, Char* target_name, ULONG requests, ULONG reserved1,
    ULONG representation, SecBufferDesc* input, ULONG reserved2, CtxtHandle* new_context,
    SecBufferDesc* output, ULONG* attributes, TimeStamp* expiry) {
  const ClientCall<Char> call = {target_name, requests, reserved1,  representation, input,
                                 reserved2,   output,   attributes, expiry};
  return with_wrappers(credential, context, new_context,
                       [&](const Wrappers& wrappers) { return route_client_call(wrappers, call); });
}

template SECURITY_STATUS WINAPI ssp_dispatch_initialize_security_context(CredHandle*, CtxtHandle*, char*,
                                                                         ULONG, ULONG, ULONG, SecBufferDesc*,
                                                                         ULONG, CtxtHandle*, SecBufferDesc*,
                                                                         ULONG*, TimeStamp*);
template SECURITY_STATUS WINAPI ssp_dispatch_initialize_security_context(CredHandle*, CtxtHandle*, wchar_t*,
                                                                         ULONG, ULONG, ULONG, SecBufferDesc*,
                                                                         ULONG, CtxtHandle*, SecBufferDesc*,
                                                                         ULONG*, TimeStamp*);

SECURITY_STATUS WINAPI ssp_dispatch_accept_security_context(CredHandle* credential, CtxtHandle* context,
                                                            SecBufferDesc* input, ULONG requests,
                                                            ULONG representation, CtxtHandle* new_context,
                                                            SecBufferDesc* output, ULONG* attributes,
                                                            TimeStamp* expiry) {
  return with_wrappers(credential, context, new_context, [&](const Wrappers& wrappers) {
    // Only a client can be undecided, and a server needs a certificate.
    if (wrappers.context.route == ROUTE_BOTH) {
      return wrappers.first_call ? SEC_E_NO_CREDENTIALS : SEC_E_INTERNAL_ERROR;
    }
    const bool own = wrappers.context.route == ROUTE_OWN;
    const ACCEPT_SECURITY_CONTEXT_FN entry =
        own ? ssp_own_table<char>().accept_context : platform_accept_entry();
    if (!entry) return SEC_E_INVALID_HANDLE;
    const auto handle = own ? &DispatchHandle::own : &DispatchHandle::platform;
    SecHandle& engine_context = wrappers.context.*handle;
    return entry(&(wrappers.credential.*handle), wrappers.existing(engine_context), input, requests,
                 representation, &engine_context, output, attributes, expiry);
  });
}

SECURITY_STATUS ssp_delete_engine_contexts(DispatchHandle& wrapper) {
  SECURITY_STATUS status = SEC_E_OK;
  if (wrapper.route != ROUTE_OWN) {
    status = ssp_call(ssp_platform_table<char>.delete_context, &wrapper.platform);
  }
  if (wrapper.route != ROUTE_PLATFORM) status = ssp_own_table<char>().delete_context(&wrapper.own);
  return status;
}
