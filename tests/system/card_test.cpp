// Containers on smart cards, from the crypto API through the service, kcmedia.dll and the plug-in down to the
// simulated reader.
#include <future>

#include "companions/kcmedia/resource_ids.h"
#include "companions/kcmedia/settings.h"
#include "support/registry.h"
#include "tests/support/card_reader.h"
#include "tests/support/dialog.h"
#include "tests/support/machine.h"
#include "tests/system/application.h"

namespace {

using namespace std::chrono_literals;
using testing::Each;

constexpr char NAME[] = "on a card";
constexpr wchar_t PIN[] = L"12345678";
constexpr wchar_t DISK_PASSWORD[] = L"secret";
constexpr const wchar_t* CANCEL = nullptr;

// Runs the work while a user gives these answers to the dialogs that it brings up.
template <class Work>
auto answering(const std::vector<const wchar_t*>& answers, Work work) {
  auto result = std::async(std::launch::async, work);
  for (const wchar_t* answer : answers) {
    const Dialog dialog;
    EXPECT_EQ(dialog.text(PASSWORD_LABEL_CONTROL), answer == DISK_PASSWORD ? L"&Password:" : L"Card &PIN:");
    if (answer) dialog.type(PASSWORD_EDIT_CONTROL, answer);
    dialog.press(answer ? IDOK : IDCANCEL);
  }
  while (result.wait_for(500ms) == std::future_status::timeout) {
    if (dialog_is_shown()) ADD_FAILURE() << "one dialog too many: " << Dialog().window();
  }
  return result.get();
}

ByteVector use(const char* name, DWORD flags = 0, const wchar_t* pin = PIN) {
  return answering({pin}, [&] { return use_container(name, flags); });
}

// The error of an acquisition, or 0.
HRESULT acquire(const char* name, DWORD flags, const std::vector<const wchar_t*>& answers = {PIN}) {
  return answering(answers, [&]() -> HRESULT {
    CryptProvider provider;
    const bool done = CryptAcquireContextA(provider.put(), name, PROVIDER_NAME, PROVIDER_TYPE, flags);
    if (flags & CRYPT_DELETEKEYSET) provider.release();
    return done ? S_OK : GetLastError();
  });
}

ByteVector all_files(Card& card) {
  ByteVector bytes;
  for (unsigned number = 1; number <= 5; ++number) bytes = bytes + card_file(card, number);
  return bytes;
}

class InstalledWithReader : public Installed {
 protected:
  explicit InstalledWithReader(CardModel model = CardModel::MPCOS_WORDS) : reader(model) {
    registry_set_word(settings.get(), MEDIA_CARD_PORT_VALUE, 2);
    registry_set_text(settings.get(), MEDIA_CARRIER_VALUE, MEDIA_CARRIER_CARD);
  }

  ~InstalledWithReader() override {
    EXPECT_EQ(reader->violations, 0u);
    EXPECT_EQ(reader->channels, 0u);
  }

  const ScratchKey settings{HKEY_LOCAL_MACHINE, MEDIA_SETTINGS_KEY};  // empty, so not unattended
  const CardReader reader;
};

class CardContainer : public InstalledWithReader, public testing::WithParamInterface<CardModel> {
 protected:
  CardContainer() : InstalledWithReader(GetParam()) {}
};
INSTANTIATE_TEST_SUITE_P(, CardContainer, testing::ValuesIn(ALL_CARD_MODELS),
                         testing::PrintToStringParamName());

TEST_P(CardContainer, IsCreatedUsedDeletedAndCreatedAgain) {
  EXPECT_EQ(acquire(NAME, 0), NTE_BAD_KEYSET);
  const ByteVector key = use(NAME, CRYPT_NEWKEYSET);
  const ByteVector stored = all_files(reader.card());
  EXPECT_EQ(use(NAME), key);
  EXPECT_NE(all_files(reader.card()), stored) << "an opening masks the key anew";

  EXPECT_EQ(acquire("another", CRYPT_NEWKEYSET), NTE_EXISTS);
  EXPECT_NE(acquire("another", CRYPT_DELETEKEYSET), S_OK);
  EXPECT_EQ(use(GetParam() == CardModel::RIC ? "RIC:0102A0FF" : "MPCOS-EMV:0102A0FF10203040"), key);

  EXPECT_EQ(acquire(NAME, CRYPT_DELETEKEYSET), S_OK);
  EXPECT_THAT(all_files(reader.card()), Each(0));
  EXPECT_EQ(acquire(NAME, 0), NTE_BAD_KEYSET);
  const ByteVector next_key = use("another", CRYPT_NEWKEYSET);
  EXPECT_NE(next_key, key);
  EXPECT_EQ(use("another"), next_key);
}

TEST_F(InstalledWithReader, OnlyWhatTheUserEntersCostsATry) {
  const ByteVector key = use(NAME, CRYPT_NEWKEYSET);
  reader.expect();
  EXPECT_NE(acquire(NAME, CRYPT_SILENT, {}), S_OK);
  EXPECT_NE(acquire(NAME, 0, {L"too long for a PIN", CANCEL}), S_OK);

  registry_set_text(settings.get(), MEDIA_CARRIER_VALUE, MEDIA_CARRIER_FOLDER);
  use("on disk", CRYPT_NEWKEYSET, DISK_PASSWORD);
  use("on disk", 0, DISK_PASSWORD);
  registry_set_word(settings.get(), MEDIA_UNATTENDED_VALUE, 1);
  EXPECT_EQ(acquire(NAME, 0, {}), NTE_BAD_KEYSET);
  EXPECT_EQ(reader->power_ups, 0u);

  registry_set_word(settings.get(), MEDIA_UNATTENDED_VALUE, 0);
  EXPECT_NE(acquire(NAME, 0, {L"11111111", CANCEL}), S_OK);
  EXPECT_EQ(reader.card().pin_tries, 2);
  EXPECT_EQ(acquire(NAME, 0, {L"1", PIN}), S_OK);

  reader.card().pin = card_secret("73905286");
  EXPECT_EQ(use(NAME, 0, L""), key) << "the container outlasts a reset to the default PIN";
}

TEST_F(InstalledWithReader, AnOpenContainerIsSavedToItsOwnCardOnly) {
  const ByteVector signature_key = use(NAME, CRYPT_NEWKEYSET);
  CryptProvider provider = answering({PIN}, [] { return context_acquire(NAME, 0); });
  reader.insert(1);
  EXPECT_THROW(key_generate(provider, AT_KEYEXCHANGE), std::runtime_error);
  EXPECT_EQ(reader.other_card().commands, 0u);

  reader.insert(0);
  EXPECT_EQ(use(NAME), signature_key);  // another connection, which resets the card under the first
  const Blob exchange_key = key_to_blob(key_generate(provider, AT_KEYEXCHANGE), PUBLICKEYBLOB);

  provider = answering({PIN}, [] { return context_acquire(NAME, 0); });
  CryptKey reopened;
  ASSERT_TRUE(CryptGetUserKey(provider, AT_KEYEXCHANGE, reopened.put()));
  EXPECT_EQ(key_to_blob(reopened, PUBLICKEYBLOB), exchange_key);
}

TEST_F(InstalledWithReader, ACardThatCannotBeReadIsNotTakenForBlank) {
  use(NAME, CRYPT_NEWKEYSET);
  const ByteVector stored = all_files(reader.card());
  reader.expect({{.kind = MishapKind::ANSWER, .instruction = 0xB0, .status_word = 0x6581}});
  EXPECT_NE(acquire("another", CRYPT_NEWKEYSET), S_OK);
  EXPECT_EQ(all_files(reader.card()), stored);
}

TEST_F(InstalledWithReader, NothingStaysOfWhatAFileHeldBefore) {
  std::ranges::fill(card_file(reader.card(), 3), 0x5A);
  use(NAME, CRYPT_NEWKEYSET);
  EXPECT_THAT(to_vector(card_file(reader.card(), 3).subspan(500)), Each(0));
}

TEST_F(InstalledWithReader, ACardPulledAtAnyWriteOfAnOpeningKeepsItsKey) {
  const ByteVector key = use(NAME, CRYPT_NEWKEYSET);
  const Card sound = reader.card();
  reader.expect();
  ASSERT_EQ(acquire(NAME, 0), S_OK);
  const std::vector<std::string> commands = reader.commands();

  unsigned writes = 0;
  for (unsigned index = 0; index < commands.size(); ++index) {
    if (!commands[index].starts_with("00 D6")) continue;
    ++writes;
    reader.card() = sound;
    reader.expect({{MishapKind::PULL, index + 1}});
    EXPECT_NE(acquire(NAME, 0), S_OK);
    reader.insert(0);
    reader.expect();
    EXPECT_EQ(use(NAME), key) << commands[index];
  }
  EXPECT_GE(writes, 3u);
}

}  // namespace
