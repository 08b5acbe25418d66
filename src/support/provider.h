// The provider as its callers see it: its name, and the identifiers, parameters and blobs that it adds to
// the platform's crypto API.
#pragma once

#include <windows.h>

#include <wincrypt.h>

#include <array>
#include <cstdint>

inline constexpr char PROVIDER_NAME[] = "Norvane Cryptographic Service Provider";
constexpr DWORD PROVIDER_TYPE = 2;
// Below HKEY_LOCAL_MACHINE: a subkey for each provider, with its library in the value "Image Path".
inline constexpr char PROVIDERS_KEY[] = R"(SOFTWARE\Microsoft\Cryptography\Defaults\Provider)";

// Algorithms. The platform's CALG_MD2, CALG_MD5, CALG_SHA1, CALG_TLS1PRF and CALG_TLS1_MASTER are served too.
constexpr ALG_ID ALGID_GOST_CIPHER = 0x661E;         // GOST 28147-89
constexpr ALG_ID ALGID_WRAP_DIVERSIFIED = 0x661F;    // a session key switched to wrapping other keys
constexpr ALG_ID ALGID_WRAP_PLAIN = 0x6620;          // likewise
constexpr ALG_ID ALGID_AGREED_KEY = 0xA621;          // the session key that Diffie-Hellman gives
constexpr ALG_ID ALGID_TLS_WRITE_KEY = 0x6C07;       // to derive from a key block; not CALG_SCHANNEL_ENC_KEY
constexpr ALG_ID ALGID_TLS_MAC_KEY = 0x6C03;         // likewise
constexpr ALG_ID ALGID_GOST_HASH = 0x801E;           // GOST R 34.11-94
constexpr ALG_ID ALGID_GOST_MAC = 0x801F;            // GOST 28147-89 MAC
constexpr ALG_ID ALGID_KEY_BLOCK_144 = 0x8020;       // TLS key block of 32-byte secrets
constexpr ALG_ID ALGID_KEY_BLOCK_208 = 0x8021;       // TLS key block of 48-byte secrets
constexpr ALG_ID ALGID_GOST_SIGNATURE = 0x2E1E;      // GOST R 34.10-94
constexpr ALG_ID ALGID_GOST_EXCHANGE = 0xAA1E;       // Diffie-Hellman, the container's pair
constexpr ALG_ID ALGID_EPHEMERAL_EXCHANGE = 0xAA1F;  // Diffie-Hellman, a pair that is never stored

// Beside AT_KEYEXCHANGE and AT_SIGNATURE: the session key made of the exchange private key.
constexpr DWORD AT_STORED_SESSION_KEY = 27;

// Provider parameters. A parameter set is named by its dotted OID, as a terminated text.
constexpr DWORD PP_DETAIL_CODE = 90;
constexpr DWORD PP_ENUM_PARAM_SETS = 91;
constexpr DWORD PP_HASH_PARAM_SET = 92;
constexpr DWORD PP_CIPHER_PARAM_SET = 93;
constexpr DWORD PP_SIGN_PARAM_SET = 94;
constexpr DWORD PP_EXCHANGE_PARAM_SET = 95;

// Key parameters. The platform's KP_PREHASH turns a TLS premaster secret into the master secret.
constexpr DWORD KP_KEY_MESHING = 101;
constexpr DWORD KP_PARAM_SET = 102;  // of a session key: the same as KP_CIPHER_PARAM_SET
constexpr DWORD KP_HASH_PARAM_SET = 103;
constexpr DWORD KP_CIPHER_PARAM_SET = 104;
constexpr DWORD KP_SIGN_PARAM_SET = 105;  // the same as KP_KEY_PARAM_SET, but cannot be set
constexpr DWORD KP_KEY_PARAM_SET = 106;

// Values of KP_MODE.
constexpr DWORD KEY_MODE_COUNTER = 3;
constexpr DWORD KEY_MODE_CFB = 4;

// Hash parameters.
constexpr DWORD HP_START_VECTOR = 8;
constexpr DWORD HP_RUNNING_VALUE = 9;  // HP_HASHVAL without finishing the hash
constexpr DWORD HP_OWN_PARAM_SET = 10;
constexpr DWORD HP_REOPEN = 11;
constexpr DWORD HP_PARAM_SET = 102;       // the same as HP_OWN_PARAM_SET
constexpr DWORD HP_HASH_PARAM_SET = 103;  // likewise

// Flags of CPHashSessionKey: XOR the key with HMAC's pads.
constexpr DWORD HASH_KEY_INNER_PAD = 0x10000;
constexpr DWORD HASH_KEY_OUTER_PAD = 0x20000;

inline constexpr char OID_GOST_SIGNED_HASH[] = "1.2.643.2.2.4";  // GOST R 34.10-94 over GOST R 34.11-94
inline constexpr char OID_GOST_PUBLIC_KEY[] = "1.2.643.2.2.20";
inline constexpr char OID_GOST_CIPHER[] = "1.2.643.2.2.21";
inline constexpr char OID_DEFAULT_HASH_SET[] = "1.2.643.2.2.30.1";
inline constexpr char OID_DEFAULT_CIPHER_SET[] = "1.2.643.2.2.31.1";
inline constexpr char OID_DEFAULT_KEY_SET[] = "1.2.643.2.2.32.2";

constexpr size_t GOST_BLOCK_SIZE = 8;  // also that of an IV and of a UKM
constexpr size_t GOST_KEY_SIZE = 32;   // of a session key and of a private key
constexpr size_t GOST_MAC_SIZE = 4;
constexpr size_t GOST_HASH_SIZE = 32;
constexpr size_t GOST_SIGNATURE_SIZE = 64;
constexpr size_t TLS_RANDOM_SIZE = 32;

constexpr DWORD GOST_KEY_BLOB_MAGIC = 0x3147414D;  // "MAG1"

// Begins a GostKeyBlob. Behind it come the DER of GostPublicKeyParams and the key.
struct GostKeyBlobHeader {
  BLOBHEADER header;
  DWORD magic;
  DWORD bit_length;  // of p
};
static_assert(sizeof(GostKeyBlobHeader) == 16);

// The whole SIMPLEBLOB of a TLS master key. In a session key's, the DER of GostCipherParams follows.
struct WrappedKeyBlob {
  BLOBHEADER header;
  ALG_ID wrapping_algorithm;
  std::array<uint8_t, GOST_BLOCK_SIZE> ukm;
  std::array<uint8_t, GOST_KEY_SIZE> encrypted_key;
  std::array<uint8_t, GOST_MAC_SIZE> mac;
};
static_assert(sizeof(WrappedKeyBlob) == 56);
