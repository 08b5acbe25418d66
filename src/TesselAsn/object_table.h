// The system's own object identifiers and their names.
//
// The NIDs here are the system's. OpenSSL uses the same numbers for other objects and hands out its own for
// these, so never pass one to it: go by the OID.
#pragma once

#include <span>
#include <string_view>

#include "TesselAsn/openssl.h"

struct AsnObjectRow {
  int nid;
  const char* short_name;
  const char* long_name;
  const char* oid;
};

std::span<const AsnObjectRow> asn_object_rows();

// Null if there is no such row. A name may be the short or the long one.
const AsnObjectRow* asn_object_find_nid(int nid);
const AsnObjectRow* asn_object_find_oid(std::string_view dotted);
const AsnObjectRow* asn_object_find_name(std::string_view name);

// Teaches OpenSSL the OIDs that it does not know, and the names of the error libraries 64 to 66.
// asn_install_hooks does this.
bool asn_objects_register();
