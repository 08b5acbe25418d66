#include "tls/issuer_list.h"

namespace {

constexpr size_t NAME_LENGTH_SIZE = 2;

bool entries_equal(const X509_NAME_ENTRY* a, const X509_NAME_ENTRY* b) {
  return std::ranges::equal(asn_bytes(X509_NAME_ENTRY_get_data(a)), asn_bytes(X509_NAME_ENTRY_get_data(b))) &&
         X509_NAME_ENTRY_set(a) == X509_NAME_ENTRY_set(b) &&
         OBJ_cmp(X509_NAME_ENTRY_get_object(a), X509_NAME_ENTRY_get_object(b)) == 0;
}

// Unlike the library's comparison this one folds neither case nor spaces.
bool tls_name_equal(const X509_NAME& a, const X509_NAME& b) {
  const int count = X509_NAME_entry_count(&a);
  if (count != X509_NAME_entry_count(&b)) return false;
  for (int index = 0; index < count; ++index) {
    if (!entries_equal(X509_NAME_get_entry(&a, index), X509_NAME_get_entry(&b, index))) return false;
  }
  return true;
}

Asn<X509_NAME> tls_name_decode(Bytes der) {
  ByteReader in(der);
  Asn<X509_NAME> name = asn_read<X509_NAME>(in);
  return in.empty() ? std::move(name) : nullptr;
}

bool push(const AsnNameStack& list, Asn<X509_NAME> name) {
  return sk_X509_NAME_push(list.get(), name.get()) > 0 && name.release();
}

// A name that cannot be added is merely not offered.
void tls_issuer_list_add(const AsnNameStack& list, const CERT_CONTEXT& issuer) {
  if (!tls_certificate_is_gost(issuer) || !tls_certificate_has_usage(issuer, szOID_PKIX_KP_SERVER_AUTH)) {
    return;
  }
  const CERT_NAME_BLOB& subject = issuer.pCertInfo->Subject;
  Asn<X509_NAME> name = tls_name_decode({subject.pbData, subject.cbData});
  if (!name) return;

  bool known = false;
  tls_issuer_list_walk(list,
                       [&](const X509_NAME& listed) { known = known || tls_name_equal(listed, *name); });
  if (!known) push(list, std::move(name));
}

void add_store(const AsnNameStack& list, HCERTSTORE store) {
  tls_store_walk(store, [&](const CERT_CONTEXT& issuer) {
    tls_issuer_list_add(list, issuer);
    return true;
  });
}

}  // namespace

AsnNameStack tls_issuer_list_make(const CERT_CHAIN_CONTEXT* own_chain, HCERTSTORE caller_roots) {
  AsnNameStack list(sk_X509_NAME_new_null());
  const CertStore roots =
      tls_machine_store(L"ROOT", CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG);
  if (!list || !roots) return nullptr;

  if (own_chain) {
    for (const CERT_CHAIN_ELEMENT* issuer : tls_chain_elements(*own_chain).subspan(1)) {
      tls_issuer_list_add(list, *issuer->pCertContext);
    }
  }
  add_store(list, roots.get());
  if (caller_roots) add_store(list, caller_roots);
  return list;
}

bool tls_issuer_list_write(ByteWriter& out, const AsnNameStack& list) {
  size_t room = MAX_ISSUER_LIST_SIZE;
  bool encoded = true;
  tls_issuer_list_walk(list, [&](const X509_NAME& name) {
    const size_t size = asn_size(name);
    if (NAME_LENGTH_SIZE + size > room) return;
    room -= NAME_LENGTH_SIZE + size;
    out.u16(size);
    encoded = asn_write(out, name) && encoded;
  });
  return encoded;
}

SECURITY_STATUS tls_issuer_list_read(Bytes names, AsnNameStack& list) {
  list.reset(sk_X509_NAME_new_null());
  if (!list) return SEC_E_INTERNAL_ERROR;
  for (ByteReader in(names); !in.empty();) {
    Bytes der;
    Asn<X509_NAME> name = in.u16_prefixed(der) ? tls_name_decode(der) : nullptr;
    if (!name) return SEC_E_ILLEGAL_MESSAGE;
    if (!push(list, std::move(name))) return SEC_E_INTERNAL_ERROR;
  }
  return SEC_E_OK;
}
