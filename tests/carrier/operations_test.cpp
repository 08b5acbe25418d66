// Containers through the provider's operations.
#include "tests/support/operations.h"

#include <future>

#include <gmock/gmock.h>

#include "companions/kcmedia/resource_ids.h"
#include "tests/support/dialog.h"
#include "tests/support/key_media.h"
#include "tests/support/process.h"

namespace {

const ByteVector MESSAGE = pattern(100);

ByteVector public_key(const Context& context, DWORD key_spec) {
  return export_key(user_key(context, key_spec), PUBLICKEYBLOB);
}

// The wrapping key that `own` agrees on with the holder of the public key `peer`.
Key agreed_key(const Key& own, Bytes peer) {
  Key agreed = import_key(own.provider(), peer, own);
  EXPECT_EQ(agreed.set_word(KP_ALGID, ALGID_WRAP_PLAIN), S_OK);
  return agreed;
}

ByteVector encrypt_from_zero(const Key& key) {
  EXPECT_EQ(key.set(KP_IV, ByteVector(GOST_BLOCK_SIZE).data()), S_OK);
  return encrypt(key, MESSAGE);
}

// What one test hands to another in a new process.
void hand_over(const char* name, Bytes value) { _putenv_s(name, to_hex(value).c_str()); }

TEST(Reopened, DISABLED_SignsAndAgrees) {
  const Context box("box");
  EXPECT_EQ(box.text(PP_CONTAINER), "box");
  EXPECT_EQ(user_key(box, AT_SIGNATURE).get(KP_CERTIFICATE), pattern(700));
  EXPECT_EQ(user_key(box, AT_KEYEXCHANGE).get(KP_CERTIFICATE), pattern(3));

  const Context peer;
  const auto handed = [](const char* name) { return from_hex(std::getenv(name)); };
  const ByteVector signature = sign(hash_more(create_hash(box), MESSAGE), AT_SIGNATURE);
  EXPECT_EQ(verify(hash_more(create_hash(peer), MESSAGE), signature, import_key(peer, handed("SIGNER"))),
            S_OK);

  const Key ephemeral = generate_key(peer, ALGID_EPHEMERAL_EXCHANGE);
  const Key session = generate_key(peer, ALGID_GOST_CIPHER, CRYPT_EXPORTABLE);
  const ByteVector wrapped = export_key(session, SIMPLEBLOB, agreed_key(ephemeral, handed("RECIPIENT")));
  const Key unwrapping = agreed_key(user_key(box, AT_KEYEXCHANGE), export_key(ephemeral, PUBLICKEYBLOB));
  EXPECT_EQ(encrypt_from_zero(import_key(box, wrapped, unwrapping)), encrypt_from_zero(session));
}

// Runs the work, and types the password into the dialog that it is expected to show.
template <class Work>
auto answering(bool dialog_expected, const std::wstring& password, Work work) {
  auto result = std::async(std::launch::async, work);
  if (dialog_expected) {
    const Dialog dialog;
    dialog.type(PASSWORD_EDIT_CONTROL, password);
    dialog.press(IDOK);
  }
  return result.get();
}

void live_a_whole_life(const ScratchMedia& media, const std::wstring& password, DWORD first, DWORD second) {
  {
    const Context box = answering(true, password, [] { return Context("box", CRYPT_NEWKEYSET); });
    generate_key(box, first);
    generate_key(box, second);
    EXPECT_EQ(user_key(box, AT_SIGNATURE).set_blob(KP_CERTIFICATE, pattern(700)), S_OK);
    EXPECT_EQ(user_key(box, AT_KEYEXCHANGE).set_blob(KP_CERTIFICATE, pattern(3)), S_OK);
    hand_over("SIGNER", public_key(box, AT_SIGNATURE));
    hand_over("RECIPIENT", public_key(box, AT_KEYEXCHANGE));
  }
  const ProgramResult reopened = answering(!password.empty(), password, [] {
    return run_test_in_new_process("Reopened.DISABLED_SignsAndAgrees");
  });
  EXPECT_EQ(reopened.exit_code, 0u) << reopened.output;
  EXPECT_EQ(acquisition_error("box", CRYPT_SILENT), password.empty() ? S_OK : NTE_KEYSET_ENTRY_BAD);

  EXPECT_EQ(acquisition_error("box", CRYPT_DELETEKEYSET), S_OK);
  EXPECT_THAT(media.folders(), testing::IsEmpty());
  EXPECT_EQ(acquisition_error("box", 0), NTE_BAD_KEYSET);
}

TEST(ContainerOperations, AContainerIsMadeUsedFromANewProcessAndDeleted) {
  for (const char* carrier : {MEDIA_CARRIER_FOLDER, MEDIA_CARRIER_STREAM}) {
    const ScratchMedia media(carrier);
    media.set(MEDIA_UNATTENDED_VALUE, 0);
    for (const std::wstring password : {L"", L"open sesame"}) {
      SCOPED_TRACE(testing::Message() << carrier << ", password of " << password.size());
      live_a_whole_life(media, password, AT_SIGNATURE, AT_KEYEXCHANGE);
      live_a_whole_life(media, password, AT_KEYEXCHANGE, AT_SIGNATURE);
    }
  }
}

TEST(ContainerOperations, KeysReopenOverTheSetsThatTheyWereMadeOver) {
  const ScratchMedia media;
  const Context box("box", CRYPT_NEWKEYSET);
  box.set(PP_SIGN_PARAM_SET, "1.2.643.2.2.32.4");
  box.set(PP_EXCHANGE_PARAM_SET, "1.2.643.2.2.33.2");
  box.set(PP_HASH_PARAM_SET, "1.2.643.2.2.30.2");
  box.set(PP_CIPHER_PARAM_SET, "1.2.643.2.2.31.3");
  generate_key(box, ALGID_GOST_SIGNATURE, CRYPT_EXPORTABLE);
  generate_key(box, AT_KEYEXCHANGE);

  const Context again("box");
  HCRYPTKEY refused = 0;
  EXPECT_FALSE(CPGenKey(again, AT_SIGNATURE, 0, &refused));  // over the default hash and cipher sets
  for (const DWORD key_spec : {AT_SIGNATURE, AT_KEYEXCHANGE}) {
    EXPECT_EQ(public_key(again, key_spec), public_key(box, key_spec));
    EXPECT_EQ(public_key(Context("box"), key_spec), public_key(box, key_spec));
    EXPECT_EQ((user_key(again, key_spec).word(KP_PERMISSIONS) & CRYPT_EXPORT) != 0, key_spec == AT_SIGNATURE);
  }
  EXPECT_EQ(encrypt_from_zero(user_key(again, AT_STORED_SESSION_KEY)),
            encrypt_from_zero(user_key(box, AT_STORED_SESSION_KEY)));
}

TEST(ContainerOperations, AKeyThatCouldNotBeStoredLeavesTheOldOneWithItsCertificate) {
  const ScratchMedia media;
  const Context box("box", CRYPT_NEWKEYSET);
  ASSERT_EQ(generate_key(box, AT_SIGNATURE).set_blob(KP_CERTIFICATE, MESSAGE), S_OK);
  const ByteVector old_key = public_key(box, AT_SIGNATURE);
  {
    const Handle in_use = file_handle(CreateFileA((media.folder() + "\\header.key").c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    HCRYPTKEY key = 0;
    EXPECT_FALSE(CPGenKey(box, AT_SIGNATURE, 0, &key));
  }
  const Context again("box");
  for (const Context* context : {&box, &again}) {
    EXPECT_EQ(public_key(*context, AT_SIGNATURE), old_key);
    EXPECT_EQ(user_key(*context, AT_SIGNATURE).get(KP_CERTIFICATE), MESSAGE);
  }
}

TEST(ContainerOperations, AcquisitionReportsWhatTheCarrierSaid) {
  const ScratchMedia media;
  const std::string longest(64, 'n');
  EXPECT_EQ(acquisition_error(longest.c_str(), CRYPT_DELETEKEYSET), NTE_BAD_KEYSET);
  EXPECT_EQ(acquisition_error("$reboot$", CRYPT_DELETEKEYSET), S_OK);
  EXPECT_EQ(acquisition_error(longest.c_str(), CRYPT_NEWKEYSET), S_OK);
  EXPECT_EQ(acquisition_error(longest.c_str(), CRYPT_NEWKEYSET), NTE_EXISTS);
  EXPECT_EQ(acquisition_error(longest.substr(1).c_str(), 0), NTE_BAD_KEYSET);
  EXPECT_NO_THROW(generate_key(Context(longest.c_str()), AT_SIGNATURE));

  {
    const Handle in_use = file_handle(CreateFileA((media.folder() + "\\masks.key").c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(acquisition_error(longest.c_str(), CRYPT_DELETEKEYSET), NTE_KEYSET_ENTRY_BAD);
  }
  // What is left, the masks file, still counts as the container.
  EXPECT_EQ(acquisition_error(longest.c_str(), 0), NTE_KEYSET_ENTRY_BAD);
  EXPECT_EQ(acquisition_error(longest.c_str(), CRYPT_NEWKEYSET), NTE_EXISTS);
  EXPECT_EQ(acquisition_error(longest.c_str(), CRYPT_DELETEKEYSET), S_OK);

  EXPECT_EQ(acquisition_error(nullptr, CRYPT_NEWKEYSET), S_OK);
  EXPECT_EQ(acquisition_error("", 0), S_OK);
}

// A key that its maker calls user-protected is announced as it is stored, and a silent opening, which could
// not announce its reading, is refused. Without the flag, nothing is shown and silent openings go on.
TEST(ContainerOperations, AUserProtectedKeyIsAnnouncedAndBarsSilentOpenings) {
  const ScratchMedia media;
  const Context box("box", CRYPT_NEWKEYSET);
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CPGenKey(box, AT_KEYEXCHANGE, 0, &key));
  CPDestroyKey(box, key);
  EXPECT_EQ(acquisition_error("box", CRYPT_SILENT), S_OK);

  auto made =
      std::async(std::launch::async, [&] { return CPGenKey(box, AT_SIGNATURE, CRYPT_USER_PROTECTED, &key); });
  Dialog().press(IDOK);
  ASSERT_TRUE(made.get());
  CPDestroyKey(box, key);
  EXPECT_EQ(acquisition_error("box", CRYPT_SILENT), NTE_KEYSET_ENTRY_BAD);
}

TEST(ContainerOperations, CancellingThePasswordOfAnOpeningMeansNoContainer) {
  const ScratchMedia media;
  media.set(MEDIA_UNATTENDED_VALUE, 0);
  ASSERT_EQ(answering(true, L"secret", [] { return acquisition_error("box", CRYPT_NEWKEYSET); }), S_OK);
  auto result = std::async(std::launch::async, acquisition_error, "box", 0);
  Dialog().press(IDCANCEL);
  EXPECT_EQ(result.get(), NTE_BAD_KEYSET);
  // A program that now makes a new one does not destroy the old.
  EXPECT_EQ(acquisition_error("box", CRYPT_NEWKEYSET), NTE_EXISTS);
}

TEST(ContainerOperations, TwentyThreadsGetTheSameKeyAndAFatalStopLeavesTheContainerUsable) {
  const ScratchMedia media;
  const Context box("box", CRYPT_NEWKEYSET);
  const ByteVector key = export_key(generate_key(box, AT_SIGNATURE), PUBLICKEYBLOB);
  std::vector<std::future<ByteVector>> threads(20);
  for (auto& thread : threads) {
    thread = std::async(std::launch::async, [] { return public_key(Context("box"), AT_SIGNATURE); });
  }
  for (auto& thread : threads) EXPECT_EQ(thread.get(), key);

  provoke_fatal_stop();
  EXPECT_EQ(public_key(Context("box"), AT_SIGNATURE), key);
}

}  // namespace
