#include "tests/tls/connection.h"

#include "support/byte_stream.h"
#include "tls/own_engine.h"
#include "tls/record_output.h"
#include "tls/record_protection.h"

// The program's import slots of the two functions, by their names in the import library: on x86 a
// WINAPI function's name carries the size of its arguments.
#ifdef _WIN64
#define IMPORT_SLOT(name, argument_bytes) "__imp_" #name
#else
#define IMPORT_SLOT(name, argument_bytes) "__imp__" #name "@" #argument_bytes
#endif
extern "C" decltype(&HeapAlloc) heap_alloc_slot __asm__(IMPORT_SLOT(HeapAlloc, 12));
extern "C" decltype(&HeapFree) heap_free_slot __asm__(IMPORT_SLOT(HeapFree, 12));

namespace {

const auto platform_alloc = heap_alloc_slot;
const auto platform_free = heap_free_slot;

void* WINAPI watched_alloc(HANDLE heap, DWORD flags, SIZE_T size) {
  if (heap != GetProcessHeap()) return platform_alloc(heap, flags, size);
  ++HeapWatch::allocations;
  if (--HeapWatch::allocations_until_failure == 0) return nullptr;
  ++HeapWatch::live_blocks;
  return platform_alloc(heap, flags, size);
}

BOOL WINAPI watched_free(HANDLE heap, DWORD flags, void* block) {
  if (heap == GetProcessHeap() && block) --HeapWatch::live_blocks;
  return platform_free(heap, flags, block);
}

void set_imports(decltype(&HeapAlloc) alloc, decltype(&HeapFree) release) {
  DWORD protection = 0;
  VirtualProtect(&heap_alloc_slot, sizeof alloc, PAGE_READWRITE, &protection);
  VirtualProtect(&heap_free_slot, sizeof release, PAGE_READWRITE, &protection);
  heap_alloc_slot = alloc;
  heap_free_slot = release;
}

const CERT_CONTEXT* certificate_for(ClientAuth auth) {
  switch (auth) {
    case ClientAuth::STATIC:
    case ClientAuth::LATE_STATIC: return tls_cast().static_client.get();
    case ClientAuth::SIGNING:
    case ClientAuth::LATE_SIGNING: return tls_cast().signing_client.get();
    default: return nullptr;
  }
}

bool is_late(ClientAuth auth) { return auth == ClientAuth::LATE_STATIC || auth == ClientAuth::LATE_SIGNING; }

}  // namespace

const SecurityFunctionTableA& own_engine() {
  static const SecurityFunctionTableA table = [] {
    SecurityFunctionTableA longer{};
    copy_bytes(mutable_bytes_of(longer), bytes_of(ssp_own_table<char>()));
    return longer;
  }();
  return table;
}

Parties::Parties(ClientAuth client_auth, const CERT_CONTEXT* server_certificate)
    : auth(client_auth),
      server(SECPKG_CRED_INBOUND, server_certificate ? server_certificate : tls_cast().server.get(),
             own_engine()),
      client(SECPKG_CRED_OUTBOUND, is_late(auth) ? nullptr : certificate_for(auth), own_engine()) {
  if (is_late(auth)) late_client.emplace(SECPKG_CRED_OUTBOUND, certificate_for(auth), own_engine());
}

void Parties::forget_sessions() {
  for (SspiCredential* each : {&server, &client, late_client ? &*late_client : &client}) {
    TlsCredential& credential = *ssp_cred_from_handle(&each->handle);
    tls_session_cache_close(credential);
    tls_session_cache_open(credential);
  }
}

CspOperationTable& provider_operations(SspiCredential& credential) {
  return ssp_cred_from_handle(&credential.handle)->binding.operations;
}

STACK_OF(X509_NAME) * issuers_of(SspiCredential& server) {
  return ssp_cred_from_handle(&server.handle)->issuers.get();
}

Connection::Connection(Parties& parties, SspiCredential& client_credential, const char* name)
    : client(client_credential, name),
      server(parties.server, parties.auth == ClientAuth::NONE ? 0 : ASC_REQ_MUTUAL_AUTH) {
  if (parties.late_client) client.on_certificate_request = &*parties.late_client;
}

Connection& Connection::adopt(const wire::Unit& hello) {
  client.receive(hello.bytes);
  client.outgoing = hello.bytes;
  return *this;
}

Connection& Connection::adopt_ssl2(Bytes hello) {
  client.receive(hello);
  server.receive(hello);
  flights.emplace_back();
  return *this;
}

Connection& Connection::run(const Tamper& tamper, size_t piece) {
  if (!SecIsValidHandle(&client.context)) client.start();
  SspiEnd *from = &client, *to = &server;
  if (from->outgoing.empty()) std::swap(from, to);  // the server answers a hello that the client adopted
  for (; !from->outgoing.empty(); std::swap(from, to)) {
    ByteVector bytes = std::exchange(from->outgoing, {});
    flights.push_back(wire::split(bytes));
    if (tamper) {
      wire::Flight flight = flights.back();
      tamper(flights.size() - 1, flight);
      bytes = wire::join(flight);
    }
    for (size_t done = 0; done < bytes.size(); done += std::min(piece, bytes.size())) {
      to->receive(Bytes(bytes).subspan(done, std::min(piece, bytes.size() - done)));
    }
  }
  return *this;
}

Connection& Connection::run_changing(size_t number, const std::function<void(wire::Flight&)>& change) {
  return run([&](size_t current, wire::Flight& flight) {
    if (current == number) change(flight);
  });
}

ByteVector sealed_by(SspiEnd& end, wire::Content content, Bytes bytes) {
  TlsContext& context = *ssp_ctx_from_handle(&end.context);
  expect(tls_write_bytes(context, static_cast<ContentType>(content), bytes) && tls_flush_output(context),
         "the bytes are sealed");
  const ByteVector records = to_vector(context.output.bytes());
  context.output.clear();
  return records;
}

namespace {

// Has `pass(content, record)` change each record up to the first ChangeCipherSpec, and leaves the rest.
template <class Pass>
ByteVector pass_records(Bytes records, Pass pass) {
  ByteVector passed;
  ByteReader in(records);
  for (bool more = true; more && !in.empty();) {
    const Bytes rest = in.rest();
    uint8_t content = 0;
    Bytes body;
    expect(in.u8(content) && in.skip(2) && in.u16_prefixed(body), "there is a record");
    ByteVector record = to_vector(rest.first(wire::HEADER_SIZE + body.size()));
    pass(static_cast<wire::Content>(content), record);
    more = content != wire::CIPHER_CHANGE;
    passed = std::move(passed) + record;
  }
  return std::move(passed) + in.rest();
}

}  // namespace

ByteVector opened_by(SspiEnd& end, Bytes records) {
  TlsContext& context = *ssp_ctx_from_handle(&end.context);
  return pass_records(records, [&](wire::Content content, ByteVector& record) {
    TlsRecord sealed = {MutableBytes(record).first(wire::HEADER_SIZE),
                        MutableBytes(record).subspan(wire::HEADER_SIZE)};
    expect(tls_open_record(context.read, sealed) == RecordVerdict::GOOD, "the record opens");
    record = wire::record(content, sealed.body);
  });
}

ByteVector resealed_by(SspiEnd& end, Bytes records) {
  return pass_records(records, [&](wire::Content content, ByteVector& record) {
    record = sealed_by(end, content, Bytes(record).subspan(wire::HEADER_SIZE));
  });
}

HeapWatch::HeapWatch() {
  allocations = live_blocks = allocations_until_failure = 0;
  set_imports(watched_alloc, watched_free);
}

HeapWatch::~HeapWatch() { set_imports(platform_alloc, platform_free); }
