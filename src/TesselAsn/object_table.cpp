#include "TesselAsn/object_table.h"

#include <openssl/err.h>

#include "TesselAsn/values.h"

namespace {

// The names are identifiers, and keep their spelling.
constexpr AsnObjectRow ROWS[] = {
    {201, "Norvane", "Norvane", "1.3.6.1.4.1.8129"},
    {202, "Norvane Algorithm", "Norvane Algorithm", "1.3.6.1.4.1.8129.1"},
    {203, "Norvane Software", "Norvane Software", "1.3.6.1.4.1.8129.2"},
    {204, "Norvane Standarts", "Norvane Standarts", "1.3.6.1.4.1.8129.3"},
    {205, "Norvane Extensions", "Norvane Extensions", "1.3.6.1.4.1.8129.4"},
    {210, "MD-GOST3411-VO", "MD GOST3411 VO", "1.3.6.1.4.1.8129.1.1"},
    {211, "MD-GOST3411-WITH-GOST3410-ENCYPTION-VO", "MD GOST3411 with GOST3410 Encryption Signature VO",
     "1.3.6.1.4.1.8129.1.2"},
    {212, "GOST28147-ENCRYPTION-VO", "GOST28147 Encryption VO", "1.3.6.1.4.1.8129.1.3"},
    {214, "MD-GOST3411-V", "MD GOST3411 V", "1.3.6.1.4.1.8129.1.5"},
    {215, "MD-GOST3411-WITH-GOST3410-ENCYPTION-V", "MD GOST3411 with GOST3410 Encryption Signature V",
     "1.3.6.1.4.1.8129.1.6"},
    {216, "GOST28147-ENCRYPTION-V", "GOST28147 Encryption V", "1.3.6.1.4.1.8129.1.7"},
    {218, "GOST3410-ENCYPTION-VO", "GOST3410 Encryption VO", "1.3.6.1.4.1.8129.1.9"},
    {219, "GOST3410-ENCYPTION-V", "GOST3410 Encryption V", "1.3.6.1.4.1.8129.1.10"},
    {220, "NORVANE-NULL-KEY-ENCRYPION", "GOST dummy key encryption algorithm", "1.3.6.1.4.1.8129.1.11"},
    {221, "nrRandomType", "Norvane Random Generator Type", "1.3.6.1.4.1.8129.4.1"},
    {222, "nrKeyAlg", "Norvane Key Generation Algorithm", "1.3.6.1.4.1.8129.4.2"},
    {223, "nrKeyType", "Norvane Permitted Keys Type", "1.3.6.1.4.1.8129.4.3"},
    {224, "nrKeyRange", "Norvane Permitted Key Ranges", "1.3.6.1.4.1.8129.4.4"},
    {225, "nrCertificates", "Norvane Certificates", "1.3.6.1.4.1.8129.4.5"},
    {226, "nrCRLs", "Norvane CRLs", "1.3.6.1.4.1.8129.4.6"},
    {227, "nrPSEType", "Norvane PSE Type", "1.3.6.1.4.1.8129.4.7"},
    {228, "nrPolices", "Norvane Certificate Polices", "1.3.6.1.4.1.8129.4.20"},
    {229, "nrPolicyRegistration", "Norvane Certificate Policy Registration", "1.3.6.1.4.1.8129.4.20.1"},
    {230, "nrPolicyClass1", "Norvane Certificate Policy Class 1", "1.3.6.1.4.1.8129.4.20.2"},
    {231, "nrPolicyClass2", "Norvane Certificate Policy Class 2", "1.3.6.1.4.1.8129.4.20.3"},
    {232, "nrPolicyClass3", "Norvane Certificate Policy Class 3", "1.3.6.1.4.1.8129.4.20.4"},
    {233, "akPolicyRegistration", "Ardenbank Certificate Policy Registration", "1.3.6.1.4.1.8129.4.20.5"},
    {234, "akPolicyPayment", "Ardenbank Payment System Policy", "1.3.6.1.4.1.8129.4.20.6"},
    {235, "nrRandomSeed", "Norvane Random Generator Seed", "1.3.6.1.4.1.8129.4.8"},
    {236, "nrRevokedBy", "Norvane Certificate Revoked By", "1.3.6.1.4.1.8129.4.9"},
    {237, "accountNumber", "Bank Account Number", "1.3.6.1.4.1.8129.4.10"},
    {238, "bankID", "Bank Identification Code", "1.3.6.1.4.1.8129.4.11"},
    {239, "registredAddress", "Registred Address", "2.5.4.26"},
    {240, "businessCategory", "Business Category", "2.5.4.15"},
    {241, "physicalDelivery", "Physical Delivery Office Name", "2.5.4.19"},
    {242, "telephoneNumber", "Telephone Number", "2.5.4.20"},
    {243, "nrCertificateIs", "Norvane Certificate Is", "1.3.6.1.4.1.8129.4.12"},
    {244, "Ardenbank Extensions", "Ardenbank Extensions", "1.3.6.1.4.1.8129.5"},
    {245, "nrCMPS", "Norvane Certificate Management Protocol Status", "1.3.6.1.4.1.8129.4.13"},
    {246, "ArdenbankkeyUsage1", "Ardenbank Key Usage 1", "1.3.6.1.4.1.8129.5.1"},
    {247, "ArdenbankkeyUsage2", "Ardenbank Key Usage 2", "1.3.6.1.4.1.8129.5.2"},
    {248, "nrStObjFlags", "Norvane Store Object Flags", "1.3.6.1.4.1.8129.4.14"},
    {249, "nrRegistrationRef", "Norvane Registartion Refference", "1.3.6.1.4.1.8129.4.15"},
    {250, "Ardenbank Software", "Ardenbank Software", "1.3.6.1.4.1.8129.6"},
    {251, "nrStoreUsages", "Norvane Store Usages", "1.3.6.1.4.1.8129.4.16"},
    {252, "suPSE", "Store Usage PSE", "1.3.6.1.4.1.8129.4.16.1"},
    {253, "suPSEUpdate", "Store Usage PSE Update", "1.3.6.1.4.1.8129.4.16.2"},
    {254, "suPSEBackup", "Store Usage PSE Backup", "1.3.6.1.4.1.8129.4.16.3"},
    {255, "suPSEsca2sra", "Store Usage SRA2SCA Message", "1.3.6.1.4.1.8129.4.16.4"},
    {256, "suPSEsra2sca", "Store Usage SCA2SRA Message", "1.3.6.1.4.1.8129.4.16.5"},
    {257, "nrHaldenObjectStatus", "Norvane Halden Object Status", "1.3.6.1.4.1.8129.4.17"},
    {258, "nameConstraints", "X509v3 Name Constraints", "2.5.29.30"},
    {259, "hdValidityPeriod", "Halden Validity Period", "1.3.6.1.4.1.8129.4.18"},
    {260, "hdKeyValidityPeriod", "Halden Key Validity Period", "1.3.6.1.4.1.8129.4.19"},
    {261, "SMIME-AA", "S/MIME AA", "1.2.840.113549.1.9.16.2"},
    {262, "SMIMEReceiptReq", "S/MIME Receipt Request", "1.2.840.113549.1.9.16.2.1"},
    {263, "issuingDistributionPoint", "X509v3 CRL Issuing Distribution Point", "2.5.29.28"},
    {264, "exchangeAddress", "Exchange Address", "1.3.6.1.4.1.8129.4.21"},
    {265, "permittedPolicies", "Norvane Permitted Certificate Policies", "1.3.6.1.4.1.8129.4.22"},
    {266, "customExtensions", "Norvane Custom Extensions", "1.3.6.1.4.1.8129.4.23"},
    {267, "Norvane Access Methods", "Norvane Access Methods", "1.3.6.1.4.1.8129.7"},
    {268, "adRequestsSink", "Norvane AD Requests Sink", "1.3.6.1.4.1.8129.7.1"},
};

const ERR_STRING_DATA ERROR_LIBRARY_NAMES[] = {
    {ERR_PACK(64, 0, 0), "CSP routines"},
    {ERR_PACK(65, 0, 0), "Halden routines"},
    {ERR_PACK(66, 0, 0), "ZEL routines"},
    {0, nullptr},
};

template <class Matches>
const AsnObjectRow* find_row(Matches matches) {
  const AsnObjectRow* found = std::ranges::find_if(ROWS, matches);
  return found == std::end(ROWS) ? nullptr : found;
}

bool register_row(const AsnObjectRow& row) {
  const Asn<ASN1_OBJECT> object = asn_object_new(row.oid);
  if (!object) return false;
  return OBJ_obj2nid(object.get()) != NID_undef ||
         OBJ_create(row.oid, row.short_name, row.long_name) != NID_undef;
}

}  // namespace

std::span<const AsnObjectRow> asn_object_rows() { return ROWS; }

const AsnObjectRow* asn_object_find_nid(int nid) {
  return find_row([&](const AsnObjectRow& row) { return row.nid == nid; });
}

const AsnObjectRow* asn_object_find_oid(std::string_view dotted) {
  return find_row([&](const AsnObjectRow& row) { return row.oid == dotted; });
}

const AsnObjectRow* asn_object_find_name(std::string_view name) {
  return find_row([&](const AsnObjectRow& row) { return row.short_name == name || row.long_name == name; });
}

bool asn_objects_register() {
  return std::ranges::all_of(ROWS, register_row) && ERR_load_strings_const(ERROR_LIBRARY_NAMES);
}
