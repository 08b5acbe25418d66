// Alice encrypts a message for Bob. The session key travels wrapped under a key that the two agree by
// Diffie-Hellman, each from their own private key and the other's public key.
#include <string_view>

#include "examples/common/crypto.h"

namespace {

constexpr std::string_view MESSAGE = "Meet me at the north gate at noon.";

struct Party {
  explicit Party(const char* name) : container(name) {}

  TemporaryContainer container;
  CryptProvider provider = context_acquire(container.name(), 0);
  CryptKey pair = key_generate(provider, AT_KEYEXCHANGE);
  Blob public_key = key_to_blob(pair, PUBLICKEYBLOB);
};

// Everything that Alice sends. It keeps the message secret; to show changes too, sign it.
struct Envelope {
  Blob wrapped_key;
  Blob iv;
  Blob ciphertext;
};

// Importing a public key with one's own pair is what performs the agreement.
CryptKey agree(const Party& self, const Blob& other_public_key) {
  return key_from_blob(self.provider, other_public_key, self.pair);
}

Envelope encrypt(const Party& sender, const Blob& recipient_public_key, Blob message) {
  const CryptKey session_key = key_generate(sender.provider, ALGID_GOST_CIPHER, CRYPT_EXPORTABLE);
  Blob wrapped_key = key_to_blob(session_key, SIMPLEBLOB, agree(sender, recipient_public_key));
  // Read the IV first: the final piece of a message gives the key a new one.
  Blob iv = blob_fetch("CryptGetKeyParam", [&](BYTE* data, DWORD* length) {
    return CryptGetKeyParam(session_key, KP_IV, data, length, 0);
  });

  DWORD length = size_of(message);
  check(CryptEncrypt(session_key, 0, TRUE, 0, message.data(), &length, length), "CryptEncrypt");
  return {std::move(wrapped_key), std::move(iv), std::move(message)};
}

Blob decrypt(const Party& recipient, const Blob& sender_public_key, const Envelope& envelope) {
  const CryptKey session_key =
      key_from_blob(recipient.provider, envelope.wrapped_key, agree(recipient, sender_public_key));
  check(CryptSetKeyParam(session_key, KP_IV, envelope.iv.data(), 0), "CryptSetKeyParam");

  Blob message = envelope.ciphertext;
  DWORD length = size_of(message);
  check(CryptDecrypt(session_key, 0, TRUE, 0, message.data(), &length), "CryptDecrypt");
  return message;
}

void encrypt_and_decrypt() {
  const Party alice("alice");
  const Party bob("bob");
  step("gave Alice and Bob a container and an exchange key pair each");

  const Blob message(MESSAGE.begin(), MESSAGE.end());
  const Envelope envelope = encrypt(alice, bob.public_key, message);
  expect(envelope.ciphertext != message, "the ciphertext differs from the message");
  step("Alice agreed a key with Bob's public key and wrapped a new session key under it");
  step("Alice encrypted %lu bytes with GOST 28147-89", size_of(envelope.ciphertext));

  const Blob received = decrypt(bob, alice.public_key, envelope);
  expect(received == message, "Bob reads what Alice wrote");
  step("Bob agreed the same key and read: %s", std::string(received.begin(), received.end()).c_str());
}

}  // namespace

int main() { return example_run("Encrypting for a second party", encrypt_and_decrypt); }
