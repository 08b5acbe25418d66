#include "core/sbox.h"

#include "support/hex_literal.h"

constexpr PackedSbox SBOX_HASH_TEST = hex_bytes(
    "4e5764d1ab8dcbbf941a7a4d2cd11010d6a057358d38f2f70f49d15aea2f8d94"
    "62ee4309b3f4a6a218c698e3c17ce57e706b0966f7023c8b5595bf2839b32ecc");
constexpr PackedSbox SBOX_HASH_1 = hex_bytes(
    "a57477d14ffa66e354c7424a60ecb41982909d751d4fc90b3b122f547908a0af"
    "d13e1a38c7b181c6e65605870325ebfe9c6df86d2eabde20ba893c92f8d353bc");
constexpr PackedSbox SBOX_CIPHER_TEST = hex_bytes(
    "4cde389c2989efb6ffeb56c55ec29b029875613b113f896003970c798aa1d55d"
    "e210ad43375db38eb42c77e7cd46cafad66a201f70f41ea4ab03f22165b844d8");
constexpr PackedSbox SBOX_CIPHER_1 = hex_bytes(
    "93eeb31b67475ada3e6a1d2f292c9c9588bd8170ba31d2ac1fd3f06e70890b08"
    "a5c0e78642f245c2e65b2943fca43459cb0fc8f104787f37dd15aebd519666e4");
constexpr PackedSbox SBOX_CIPHER_2 = hex_bytes(
    "80e7285041c57324b200c2ab1aadf6be349b94985d265d1305d1aec79cb2bb31"
    "29731c7ae75a4142a38c07d9cfffdf06db346a6f686e80fd7619e985fe4835ec");
constexpr PackedSbox SBOX_CIPHER_3 = hex_bytes(
    "10838ca7b126d994c750bb602d0101859b4548dad49d5ee205fa122ff2a8240e"
    "483b97fc5e7233368fc9c651ecd7e5bba96e6a4d7aeff019661cafc333b47d78");
constexpr PackedSbox SBOX_CIPHER_4 = hex_bytes(
    "fb110831c6c5c00a23be8f66a40c93f86cfad21f4fe725eb5e60ae90025dbb24"
    "77a671dc9dd23a83e84b64c5d084574915994cb7ba33e9ad897ffd523128167e");

// Drawn at random among the best 4-bit permutations: no differential holds for more than 4 inputs of 16, no
// linear relation for more than 12, one changed input bit changes at least two output bits, and no value
// stands for itself.
constexpr PackedSbox SBOX_DEFAULT = hex_bytes(
    "5a69b1ac8ff07b9f33da6d41454f14e400a627f9bc1c9c63ed71f03a2222c98d"
    "9605d677f8ce8808c933332e1e944e52ab58ea1061b75fc6748d05d5d7eba2bb");
constexpr PackedSbox SBOX_HASH_2 = hex_bytes(
    "33b9b73b58d36bc5965e8808eb65f19ed52f1af002e8d62c49804453be162fe9"
    "a0c4ee62ff3d50af6d9135d411f2ac417a7a7d17cc07037a844c92bd27abc986");
constexpr PackedSbox SBOX_HASH_3 = hex_bytes(
    "9ee72e7df5bb83d70b4d47e35278bd1e700075868c66e6b1cdde995a61a15064"
    "a41cd1cb33c56fa8d722122ce99fc8421ff30af54a593c0f2884f490b63aab39");
constexpr PackedSbox SBOX_HASH_4 = hex_bytes(
    "4623d56dda4a3bd7ed7006a421d7500b8bc87acabc36e429341bcff15fedb992"
    "15be231e638588e87809fc43ce6c6735f2529d7009ff4ebfa7a4a1869091125c");

namespace {

constexpr int ROUND_ROTATION = 11;
constexpr size_t COLUMNS = std::tuple_size_v<ExpandedSbox>;
constexpr size_t ROWS = std::tuple_size_v<PackedSbox> / COLUMNS;

// How far the round function turns the substitute of one byte of the round value.
constexpr int rotation_of(size_t column) { return static_cast<int>(8 * column) + ROUND_ROTATION; }

}  // namespace

// With its nibbles swapped, a byte of row j is the substitute of the byte whose two nibbles are both j.
void sbox_expand(const PackedSbox& packed, ExpandedSbox& table) {
  PackedSbox swapped;
  sbox_swap_nibbles(packed, swapped);
  for (size_t column = 0; column < COLUMNS; ++column) {
    for (size_t byte = 0; byte < table[column].size(); ++byte) {
      const uint32_t high = swapped[byte / ROWS * COLUMNS + column] & 0xF0;
      const uint32_t low = swapped[byte % ROWS * COLUMNS + column] & 0x0F;
      table[column][byte] = std::rotl(high | low, rotation_of(column));
    }
  }
}

void sbox_pack(const ExpandedSbox& table, PackedSbox& packed) {
  for (size_t row = 0; row < ROWS; ++row) {
    for (size_t column = 0; column < COLUMNS; ++column) {
      const uint32_t substitute = std::rotr(table[column][row * ROWS + row], rotation_of(column));
      packed[row * COLUMNS + column] = static_cast<uint8_t>(substitute);
    }
  }
  sbox_swap_nibbles(packed, packed);
}

void sbox_swap_nibbles(Bytes source, MutableBytes destination) {
  for (size_t i = 0; i < source.size(); ++i) destination[i] = std::rotl(source[i], 4);
}

OwnedBuffer sbox_create(const PackedSbox& packed) {
  OwnedBuffer sbox = secbuf_create(sizeof(ExpandedSbox), HEAP_GENERAL);
  if (!sbox) return nullptr;
  sbox_expand(packed, *reinterpret_cast<ExpandedSbox*>(sbox->data));
  secbuf_seal(*sbox);
  return sbox;
}
