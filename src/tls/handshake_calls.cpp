#include "tls/handshake_calls.h"

#include "tls/caller_buffers.h"
#include "tls/handshake.h"
#include "tls/own_engine.h"
#include "tls/record_output.h"

namespace {

constexpr ULONG CLIENT_ATTRIBUTES = ISC_RET_MUTUAL_AUTH | ISC_RET_REPLAY_DETECT | ISC_RET_SEQUENCE_DETECT |
                                    ISC_RET_CONFIDENTIALITY | ISC_RET_ALLOCATED_MEMORY | ISC_RET_STREAM |
                                    ISC_RET_INTEGRITY | ISC_RET_IDENTIFY;
constexpr ULONG SERVER_ATTRIBUTES = ASC_RET_REPLAY_DETECT | ASC_RET_SEQUENCE_DETECT |
                                    ASC_RET_CONFIDENTIALITY | ASC_RET_ALLOCATED_MEMORY |
                                    ASC_RET_EXTENDED_ERROR | ASC_RET_STREAM | ASC_RET_INTEGRITY;
constexpr LONG SERVER_EXPIRY_HIGH_PART = 0x0012F8F8;

// The caller's buffers. `input` and `report` are null if no bytes came in.
struct CallBuffers {
  SecBuffer* input;
  SecBuffer* report;
  SecBuffer* output;
};

bool find_buffers(SecBufferDesc* input, SecBufferDesc* output, CallBuffers& buffers) {
  const std::span<SecBuffer> inputs = ssp_buffers(input);
  const std::span<SecBuffer> outputs = ssp_buffers(output);
  if (outputs.empty()) return false;
  outputs.front() = NO_BUFFER;
  buffers = {.output = &outputs.front()};
  if (inputs.empty() || inputs.front().cbBuffer == 0) return true;
  if (inputs.size() < 2) return false;
  buffers.input = &inputs[0];
  buffers.report = &inputs[1];
  return true;
}

SECURITY_STATUS frame_input(TlsContext& context, const CallBuffers& buffers) {
  if (!buffers.input) return SEC_E_OK;
  TlsRecord record;
  const SECURITY_STATUS status = tls_frame_token(*buffers.input, *buffers.report, record);
  if (status == SEC_E_OK) context.input = record;
  return status;
}

// Tells the caller what became of its input. A record that the engine has not read must not get lost, so it
// is reported with the bytes behind it; one that was read is used up.
void report_input(const CallBuffers& buffers, bool record_read) {
  SecBuffer& record = *buffers.input;
  if (record_read) {
    record.cbBuffer = 0;
  } else {
    *buffers.report = {record.cbBuffer + buffers.report->cbBuffer, SECBUFFER_EXTRA, record.pvBuffer};
  }
}

bool hand_out_output(TlsContext& context, SecBuffer& output) {
  if (!tls_flush_output(context)) return false;
  if (context.output.empty()) return true;
  const size_t size = context.output.size();
  uint8_t* block = ssp_hand_out(context.output.take());
  if (block) output = ssp_buffer(SECBUFFER_TOKEN, {block, size});
  return block != nullptr;
}

SECURITY_STATUS step(TlsContext& context) {
  if (context.shutdown) {
    return tls_send_alert(context, ALERT_WARNING, ALERT_CLOSE_NOTIFY) ? SEC_E_OK : SEC_E_INTERNAL_ERROR;
  }
  if (FAILED(context.failure)) return context.failure;
  return context.side == TlsSide::CLIENT ? tls_client_step(context) : tls_server_step(context);
}

// Steps on the framed input. A call that fails sends nothing.
SECURITY_STATUS run_engine(TlsContext& context, const CallBuffers& buffers) {
  SECURITY_STATUS status = step(context);
  const bool record_read = !std::exchange(context.input, std::nullopt).has_value();
  // A client that is asked for a certificate repeats the call with the same input, and skips its record then.
  const bool repeats = status == SEC_I_INCOMPLETE_CREDENTIALS && buffers.input && record_read;
  context.consumed_input = repeats ? buffers.input->cbBuffer : 0;
  if (buffers.input) report_input(buffers, record_read);
  if (!FAILED(status) && !hand_out_output(context, *buffers.output)) {
    status = tls_context_note(context, SEC_E_INTERNAL_ERROR);
  }
  context.pending.clear();
  context.output.clear();
  return status;
}

SECURITY_STATUS skip_repeated_input(TlsContext& context, const CallBuffers& buffers) {
  const MutableBytes input = ssp_buffer_bytes(*buffers.input);
  const size_t consumed = std::exchange(context.consumed_input, 0);
  *buffers.report =
      consumed < input.size() ? ssp_buffer(SECBUFFER_EXTRA, input.subspan(consumed)) : NO_BUFFER;
  return SEC_I_CONTINUE_NEEDED;
}

template <class Char>
OwnedContext new_client_context(TlsCredential& credential, const Char* target_name) {
  OwnedContext context;
  if constexpr (std::is_same_v<Char, char>) {
    context = tls_context_new(credential, TlsSide::CLIENT, target_name);
    if (context && target_name) context->server_name = tls_ansi_to_wide(target_name);
  } else {
    context = tls_context_new(credential, TlsSide::CLIENT, nullptr);
    if (context && target_name) context->server_name = cryptmem_text(target_name);
  }
  return context && (context->server_name || !target_name) ? std::move(context) : nullptr;
}

SECURITY_STATUS run_client(TlsContext& context, TlsCredential& credential, const CallBuffers& buffers) {
  if (context.side != TlsSide::CLIENT) return SEC_E_INTERNAL_ERROR;
  if (&tls_credential_of(context) != &credential && !tls_context_replace_credential(context, credential)) {
    return SEC_E_UNKNOWN_CREDENTIALS;
  }
  if (buffers.input && context.consumed_input != 0) return skip_repeated_input(context, buffers);

  const SECURITY_STATUS framing = frame_input(context, buffers);
  if (framing != SEC_E_OK) return context.state == TlsState::START ? SEC_E_INTERNAL_ERROR : framing;
  return run_engine(context, buffers);
}

SECURITY_STATUS run_server(TlsContext& context, const CallBuffers& buffers) {
  if (context.side != TlsSide::SERVER) return SEC_E_INTERNAL_ERROR;
  const SECURITY_STATUS framing = frame_input(context, buffers);
  return framing == SEC_E_OK ? run_engine(context, buffers) : framing;
}

}  // namespace

template <class Char>
SECURITY_STATUS WINAPI ssp_initialize_security_context(CredHandle* credential, CtxtHandle* context,
                                                       Char* target_name, ULONG requests, ULONG /*reserved1*/,
                                                       ULONG /*representation*/, SecBufferDesc* input,
                                                       ULONG /*reserved2*/, CtxtHandle* new_context,
                                                       SecBufferDesc* output, ULONG* attributes,
                                                       TimeStamp* expiry) {
  TlsCredential* given = ssp_cred_from_handle(credential);
  if (!given || !(given->use & CRED_OUTBOUND)) return SEC_E_UNKNOWN_CREDENTIALS;
  CallBuffers buffers;
  if (!find_buffers(input, output, buffers) || !attributes) return SEC_E_INTERNAL_ERROR;

  TlsContext* existing = ssp_ctx_from_handle(context);
  OwnedContext created = existing ? nullptr : new_client_context(*given, target_name);
  if (!existing && !created) return SEC_E_INSUFFICIENT_MEMORY;
  TlsContext& client = existing ? *existing : *created;

  client.use_supplied_credentials = requests & ISC_REQ_USE_SUPPLIED_CREDS;
  const SECURITY_STATUS status = run_client(client, *given, buffers);
  if (FAILED(status)) return status;
  *attributes = CLIENT_ATTRIBUTES;
  if (expiry) *expiry = {};
  if (created) *new_context = ssp_own_handle(created.release());
  return status;
}

template SECURITY_STATUS WINAPI ssp_initialize_security_context(CredHandle*, CtxtHandle*, char*, ULONG, ULONG,
                                                                ULONG, SecBufferDesc*, ULONG, CtxtHandle*,
                                                                SecBufferDesc*, ULONG*, TimeStamp*);
template SECURITY_STATUS WINAPI ssp_initialize_security_context(CredHandle*, CtxtHandle*, wchar_t*, ULONG,
                                                                ULONG, ULONG, SecBufferDesc*, ULONG,
                                                                CtxtHandle*, SecBufferDesc*, ULONG*,
                                                                TimeStamp*);

TlsServerChoice ssp_server_choice(const CtxtHandle* context) {
  const TlsContext* client = ssp_ctx_from_handle(context);
  return client ? client->server_choice : TlsServerChoice::ANOTHER_ENGINE;
}

SECURITY_STATUS WINAPI ssp_accept_security_context(CredHandle* credential, CtxtHandle* context,
                                                   SecBufferDesc* input, ULONG requests,
                                                   ULONG /*representation*/, CtxtHandle* new_context,
                                                   SecBufferDesc* output, ULONG* attributes,
                                                   TimeStamp* expiry) {
  CallBuffers buffers;
  if (!find_buffers(input, output, buffers) || !attributes) return SEC_E_INTERNAL_ERROR;

  TlsContext* existing = ssp_ctx_from_handle(context);
  OwnedContext created;
  if (!existing) {
    TlsCredential* given = ssp_cred_from_handle(credential);
    if (!given || !(given->use & CRED_INBOUND)) return SEC_E_UNKNOWN_CREDENTIALS;
    created = tls_context_new(*given, TlsSide::SERVER, nullptr);
    if (!created) return SEC_E_INSUFFICIENT_MEMORY;
  }
  TlsContext& server = existing ? *existing : *created;

  server.client_auth = requests & ASC_REQ_MUTUAL_AUTH;
  const SECURITY_STATUS status = run_server(server, buffers);
  if (FAILED(status)) return status;
  const bool mutual = server.client_auth && tls_context_peer_certificate(server);
  *attributes = SERVER_ATTRIBUTES | (mutual ? ASC_RET_MUTUAL_AUTH : 0);
  if (expiry) *expiry = {.u = {0, SERVER_EXPIRY_HIGH_PART}};
  if (created) *new_context = ssp_own_handle(created.release());
  return status;
}
