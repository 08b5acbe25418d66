#include "tls/renegotiation.h"

#include "support/compare.h"

namespace {

constexpr uint16_t EXTENSION_RENEGOTIATION_INFO = 0xFF01;
constexpr size_t EXTENSION_HEADER_SIZE = 4;  // type and length
constexpr size_t FINISHED_VALUES_LENGTH_SIZE = 1;

using BothFinished = std::array<uint8_t, 2 * sizeof(FinishedValue)>;

// What a server's hello in a bound renegotiation carries: the client's value, then its own.
BothFinished both_finished(const TlsRenegotiation& binding) {
  BothFinished values;
  copy_bytes(values, binding.client_finished);
  copy_bytes(MutableBytes(values).last(sizeof(FinishedValue)), binding.server_finished);
  return values;
}

// A list that holds the binding alone.
void write_extensions(ByteWriter& out, Bytes finished_values) {
  const size_t data_size = FINISHED_VALUES_LENGTH_SIZE + finished_values.size();
  out.u16(EXTENSION_HEADER_SIZE + data_size);
  out.u16(EXTENSION_RENEGOTIATION_INFO);
  out.u16(data_size);
  out.u8_prefixed(finished_values);
}

SECURITY_STATUS legal_if(bool condition) { return condition ? SEC_E_OK : SEC_E_ILLEGAL_MESSAGE; }

enum class ExtensionBlock {
  READ,
  NOT_A_BLOCK,  // the bytes are not one list of extensions that fills them
  BAD_BINDING,  // a list, whose binding is malformed or comes twice
};

ExtensionBlock read_extension_block(Bytes tail, HelloExtensions& extensions) {
  ByteReader in(tail);
  Bytes list;
  if (!in.u16_prefixed(list) || !in.empty()) return ExtensionBlock::NOT_A_BLOCK;
  bool binding_sound = true;
  for (ByteReader entries(list); !entries.empty();) {
    uint16_t type = 0;
    Bytes data;
    if (!entries.u16(type) || !entries.u16_prefixed(data)) return ExtensionBlock::NOT_A_BLOCK;
    if (type != EXTENSION_RENEGOTIATION_INFO) {
      extensions.others = true;
      continue;
    }
    ByteReader field(data);
    Bytes finished_values;
    binding_sound &= !extensions.renegotiation_info && field.u8_prefixed(finished_values) && field.empty();
    extensions.renegotiation_info = finished_values;
  }
  return binding_sound ? ExtensionBlock::READ : ExtensionBlock::BAD_BINDING;
}

}  // namespace

bool tls_read_hello_extensions(Bytes tail, HelloExtensions& extensions) {
  extensions = {};
  return tail.empty() || read_extension_block(tail, extensions) == ExtensionBlock::READ;
}

bool tls_read_client_hello_extensions(Bytes tail, HelloExtensions& extensions) {
  extensions = {};
  if (tail.empty()) return true;
  const ExtensionBlock block = read_extension_block(tail, extensions);
  if (block == ExtensionBlock::NOT_A_BLOCK) extensions = {};
  return block != ExtensionBlock::BAD_BINDING;
}

bool tls_renegotiation_client_signals(const TlsContext& context) {
  const TlsRenegotiation& binding = context.renegotiation;
  return !context.established || !binding.bound;
}

void tls_renegotiation_write_client_extensions(const TlsContext& context, ByteWriter& out) {
  if (context.established && context.renegotiation.bound) {
    write_extensions(out, context.renegotiation.client_finished);
  }
}

void tls_renegotiation_note_client_offer(TlsContext& context, bool signalled) {
  if (!context.established) context.renegotiation.offered = signalled;
}

SECURITY_STATUS tls_renegotiation_check_server_hello(TlsContext& context, const HelloExtensions& extensions) {
  TlsRenegotiation& binding = context.renegotiation;
  const std::optional<Bytes>& info = extensions.renegotiation_info;
  // The client has asked for no other extension, and for this one only by signalling.
  if (extensions.others) return SEC_E_ILLEGAL_MESSAGE;
  if (!context.established) {
    binding.bound = info.has_value();
    return legal_if(!info || (binding.offered && info->empty()));
  }
  if (!binding.bound) return legal_if(!info);
  return legal_if(info && cmpmem_equal(*info, both_finished(binding)));
}

SECURITY_STATUS tls_renegotiation_check_client_hello(TlsContext& context, bool signalling_suite,
                                                     const std::optional<Bytes>& renegotiation_info) {
  TlsRenegotiation& binding = context.renegotiation;
  const std::optional<Bytes>& info = renegotiation_info;
  if (!context.established) {
    binding.bound = signalling_suite || info;
    return legal_if(!info || info->empty());
  }
  if (!binding.bound) return legal_if(!signalling_suite && !info);
  return legal_if(!signalling_suite && info && cmpmem_equal(*info, binding.client_finished));
}

void tls_renegotiation_write_server_extensions(const TlsContext& context, ByteWriter& out) {
  const TlsRenegotiation& binding = context.renegotiation;
  if (!binding.bound) return;
  if (!context.established) {
    write_extensions(out, {});
  } else {
    write_extensions(out, both_finished(binding));
  }
}

void tls_renegotiation_note_finished(TlsContext& context) {
  const TlsHandshake& handshake = context.handshake;
  const FinishedValue& peer = *handshake.peer_finished;
  const bool client = context.side == TlsSide::CLIENT;
  context.renegotiation.client_finished = client ? handshake.own_finished : peer;
  context.renegotiation.server_finished = client ? peer : handshake.own_finished;
}
