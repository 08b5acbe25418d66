// What an open container answers and stores, alone and beside other holders.
#include <future>

#include "carrier/errors.h"
#include "companions/common/plugin.h"
#include "companions/common/text_query.h"
#include "tests/carrier/bench.h"
#include "tests/support/process.h"

namespace {

using testing::Each;
using testing::ElementsAre;

using Container = CarrierBench;

TEST_P(Container, AKeyReplacesItsOwnKindAndThatKeysCertificateOnly) {
  for (const bool first : {SIGNATURE, EXCHANGE}) {
    OpenContainer box(CRYPT_NEWKEYSET);
    EXPECT_EQ(OpenContainer().contents(), "over 30.1 31.1");
    EXPECT_FALSE(box.store_certificate(first, "early"));
    EXPECT_EQ(box.error(), static_cast<DWORD>(NTE_NO_KEY));
    ASSERT_TRUE(box.store_key(first, 'X') && box.store_key(!first, 'X'));
    ASSERT_TRUE(box.store_certificate(SIGNATURE, "s") && box.store_certificate(EXCHANGE, "e"));

    ASSERT_TRUE(box.store_key(SIGNATURE, 'A', OTHER_KEY_SET, CRYPT_EXPORTABLE));
    EXPECT_EQ(OpenContainer().contents(), "signature A 33.1, exchange X 32.2 'e', over 30.1 31.1");
    ASSERT_TRUE(box.store_certificate(SIGNATURE, "a") && box.store_key(EXCHANGE, 'B'));
    const OpenContainer again;
    EXPECT_EQ(again.contents(), "signature A 33.1 'a', exchange B 32.2, over 30.1 31.1");
    EXPECT_EQ(again.contents(), box.contents());
    for (const bool kind : {SIGNATURE, EXCHANGE}) {
      bool exportable = !kind;
      EXPECT_TRUE(car_state_get_key_exportable(again.state(), kind, exportable));
      EXPECT_EQ(exportable, kind == SIGNATURE);
    }
    ASSERT_TRUE(OpenContainer(CRYPT_DELETEKEYSET));
  }
}

TEST_P(Container, AKeyOverOtherHashOrCipherSetsThanItsNeighboursIsRefused) {
  make_full_container();
  OpenContainer box;
  for (const bool kind : {SIGNATURE, EXCHANGE}) {
    EXPECT_FALSE(box.store_key(kind, 'C', {USUAL_SETS.key, OTHER_SETS.hash, USUAL_SETS.cipher}));
    EXPECT_FALSE(box.store_key(kind, 'C', {USUAL_SETS.key, USUAL_SETS.hash, OTHER_SETS.cipher}));
    EXPECT_EQ(box.error(), static_cast<DWORD>(NTE_BAD_KEY_STATE));
  }
  EXPECT_EQ(box.contents(), FULL);
  EXPECT_EQ(OpenContainer().contents(), FULL);
}

TEST_P(Container, TwoHoldersKeepEachOthersWork) {
  OpenContainer one(CRYPT_NEWKEYSET);
  OpenContainer two;
  ASSERT_TRUE(one.store_key(SIGNATURE, 'A') && two.store_key(EXCHANGE, 'B'));
  ASSERT_TRUE(one.store_certificate(SIGNATURE, "a") && two.store_certificate(EXCHANGE, "b"));
  EXPECT_EQ(OpenContainer().contents(), "signature A 32.2 'a', exchange B 32.2 'b', over 30.1 31.1");

  ASSERT_TRUE(two.store_key(SIGNATURE, 'C'));
  EXPECT_FALSE(one.store_certificate(SIGNATURE, "for the key that is gone"));
  EXPECT_EQ(OpenContainer().contents(), "signature C 32.2, exchange B 32.2 'b', over 30.1 31.1");

  ASSERT_TRUE(OpenContainer(CRYPT_DELETEKEYSET));
  EXPECT_FALSE(one.store_key(SIGNATURE, 'D'));
  EXPECT_THAT(media.folders(), ElementsAre());
}

// Opens "box" over and over; the first two of the threads also store.
void crowd(int threads, bool with_stores) {
  std::vector<std::future<void>> running;
  for (int thread = 0; thread < threads; ++thread) {
    running.push_back(std::async(std::launch::async, [=] {
      for (int round = 0; round < 5; ++round) {
        OpenContainer box;
        EXPECT_THAT(box.contents(), testing::MatchesRegex("signature A 32.2 '.', exchange B 32.2.*"));
        if (with_stores && thread < 2) {
          EXPECT_TRUE(box.store_certificate(thread == 0, std::to_string(round)));
        }
      }
    }));
  }
}

TEST(Crowd, DISABLED_InAnotherProcess) { crowd(10, false); }

TEST_P(Container, TwentyThreadsAndAnotherProcessLeaveItSound) {
  make_full_container();
  auto other = std::async(std::launch::async,
                          [] { return run_test_in_new_process("Crowd.DISABLED_InAnotherProcess"); });
  do {
    crowd(20, true);
  } while (other.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
  const ProgramResult result = other.get();
  EXPECT_EQ(result.exit_code, 0u) << result.output;
  EXPECT_EQ(OpenContainer().contents(), "signature A 32.2 '4', exchange B 32.2 '4', over 30.1 31.1");
}

TEST_P(Container, EachRefusalHasItsOwnErrorAndChangesNothing) {
  EXPECT_EQ(OpenContainer().error(), static_cast<DWORD>(NTE_BAD_KEYSET));
  EXPECT_EQ(OpenContainer(CRYPT_DELETEKEYSET).error(), static_cast<DWORD>(NTE_BAD_KEYSET));
  EXPECT_EQ(OpenContainer(CRYPT_VERIFYCONTEXT).error(), static_cast<DWORD>(NTE_BAD_FLAGS));
  EXPECT_EQ(OpenContainer(CRYPT_NEWKEYSET | CRYPT_SILENT).error(), static_cast<DWORD>(NTE_BAD_FLAGS));
  EXPECT_THAT(media.folders(), ElementsAre());

  password = "right";
  make_full_container();
  const ContainerFiles files = media.files();
  EXPECT_EQ(OpenContainer(CRYPT_NEWKEYSET).error(), static_cast<DWORD>(NTE_EXISTS));
  EXPECT_EQ(OpenContainer(CRYPT_MACHINE_KEYSET).error(), static_cast<DWORD>(NTE_BAD_KEYSET));
  for (const char* wrong : {"", "wrong", "right "}) {
    password = wrong;
    EXPECT_EQ(OpenContainer().error(), ERROR_INVALID_PASSWORDNAME);
  }
  EXPECT_EQ(media.files(), files);

  password = "";
  ASSERT_TRUE(OpenContainer(CRYPT_NEWKEYSET, "open"));
  password = "needless";
  EXPECT_EQ(OpenContainer(0, "open").error(), ERROR_INVALID_PASSWORDNAME);
}

// As on a card, which the carrier library cannot tell from a blank one. A header that cannot be read is in
// the way as long as the copies of the first key are there.
TEST_P(Container, CreationRefusesACarrierThatHoldsAContainerOrCannotBeRead) {
  make_full_container();
  const ContainerFiles sound = media.files();
  ContainerFiles damaged = sound;
  copy_bytes(streamed() ? damaged.begin()->second : damaged.at("header.key"), from_hex("3080"));
  struct Offer {
    const ContainerFiles& files;
    bool readable;
    DWORD error;
  };
  constexpr auto EXISTS = static_cast<DWORD>(NTE_EXISTS);
  const Offer offers[] = {{sound, true, EXISTS}, {sound, false, ERROR_IO_DEVICE}, {damaged, true, EXISTS}};
  for (const Offer& offer : offers) {
    media.restore({});
    tap = [&, first = true](MediaCall& call) mutable {
      if (call.name == "file_open_a" && std::exchange(first, false)) media.restore(offer.files);
      return call.name == "file_read" && !offer.readable ? KC_E_DEVICE : call.forward();
    };
    EXPECT_EQ(OpenContainer(CRYPT_NEWKEYSET).error(), offer.error);
    EXPECT_EQ(media.files(), offer.files);
  }
}

TEST_P(Container, ErasingOverwritesEveryFileInPlaceThreeTimesAndReportsItsProgress) {
  make_full_container();
  ASSERT_TRUE(OpenContainer().store_certificate(EXCHANGE, std::string(1000, 'c')));
  const ContainerFiles files = media.files();
  const ScratchFolder links;
  size_t size = 0;
  for (const auto& [name, contents] : files) {
    ASSERT_TRUE(CreateHardLinkA((links / name).c_str(), (media.folder() + "\\" + name).c_str(), nullptr));
    size += contents.size();
  }
  write_file(media.folder() + "\\masks.key.new", pattern(60));

  std::map<uint8_t, size_t> written;
  tap = [&](MediaCall& call) {
    if (call.name == "file_write") written[*call.pointer<uint8_t>(3)] += call.arguments[2];
    return call.forward();
  };
  static std::vector<double> shares;
  shares.clear();
  CarrierProgress record = {.callback = [](CarrierProgress* now) {
    shares.push_back(static_cast<double>(now->done) / now->total);
    return KC_OK;
  }};
  progress = &record;
  ASSERT_TRUE(OpenContainer(CRYPT_DELETEKEYSET));

  EXPECT_THAT(media.folders(), ElementsAre());
  for (const auto& [name, contents] : files) EXPECT_EQ(read_file(links / name), ByteVector(contents.size()));
  EXPECT_EQ(written[0x00], (streamed() ? 3 : 2) * size);
  EXPECT_EQ(written[0xFF], streamed() ? 0 : size);
  EXPECT_TRUE(std::ranges::is_sorted(shares));
  EXPECT_EQ(shares.back(), 1.0);
  EXPECT_EQ(record.total, 2u);
}

TEST_P(Container, AnEraseGoesOnPastAFailedWriteAndThenFails) {
  make_full_container();
  tap = [first = true](MediaCall& call) mutable {
    return call.name == "file_write" && std::exchange(first, false) ? KC_E_WRITE_PROTECT : call.forward();
  };
  EXPECT_EQ(OpenContainer(CRYPT_DELETEKEYSET).error(), ERROR_WRITE_PROTECT);
  for (const auto& [name, contents] : media.files()) EXPECT_THAT(contents, Each(0)) << name;
  EXPECT_TRUE(OpenContainer(CRYPT_NEWKEYSET));
}

TEST_P(Container, CancellingAtAnyProgressStepLeavesTheContainerAlone) {
  make_full_container();
  const ContainerFiles files = media.files();
  static DWORD cancel_at;
  CarrierProgress record = {
      .callback = [](CarrierProgress* now) { return now->done == cancel_at ? KC_E_CANCELLED : KC_OK; }};
  progress = &record;
  for (cancel_at = 1; !OpenContainer() && cancel_at < 10; ++cancel_at) EXPECT_EQ(media.files(), files);
  EXPECT_EQ(cancel_at, 6u);
}

ON_BOTH_CARRIERS(Container);

using SeparateFiles = ContainerBench;

bool names_file(const MediaCall& call, std::string_view part) {
  const size_t name = call.name == "file_open_a" ? 2 : 1;
  const bool by_name = name == 2 || call.name == "file_limit_a" || call.name == "file_length_a";
  return by_name && std::string_view(call.pointer<char>(name)).find(part) != part.npos;
}

TEST_F(SeparateFiles, AFirstCopyThatCannotBeWrittenIsAFailureThatStoresNothing) {
  OpenContainer box(CRYPT_NEWKEYSET);
  tap = [](MediaCall& call) {
    return call.name == "file_open_a" && names_file(call, "primary.key") ? KC_E_NO_FILE : call.forward();
  };
  EXPECT_FALSE(box.store_key(SIGNATURE, 'A'));
  EXPECT_EQ(box.contents(), "over 30.1 31.1");
  tap = nullptr;
  ASSERT_TRUE(box.store_key(EXCHANGE, 'B'));
  EXPECT_EQ(OpenContainer().contents(), "exchange B 32.2, over 30.1 31.1");
}

TEST_F(SeparateFiles, AReplacementIsReportedAsFailedOnlyIfItHasNotTakenEffect) {
  make_full_container();
  const ContainerFiles original = media.files();
  constexpr int DECIDING_WRITE = 2;  // the header, after the first copy; then the second copy and the header
  for (int failing = 0; failing < 6; ++failing) {
    media.restore(original);
    OpenContainer box;
    tap = [&, writes = 0](MediaCall& call) mutable {
      const bool writing = call.name == "file_open_a" && *call.pointer<char>(1) == 'w';
      return writing && writes++ >= failing ? KC_E_DEVICE : call.forward();
    };
    const bool stored = box.store_key(SIGNATURE, 'C');
    tap = nullptr;
    EXPECT_EQ(stored, failing > DECIDING_WRITE) << failing;
    EXPECT_EQ(OpenContainer().contents(),
              stored ? "signature C 32.2, exchange B 32.2, over 30.1 31.1" : FULL);
  }
}

TEST_F(SeparateFiles, ACarrierWithoutFilesForASecondCopyKeepsOneUntilItHasThem) {
  tap = [](MediaCall& call) { return names_file(call, "2.key") ? KC_E_NO_FILE : call.forward(); };
  make_full_container();
  EXPECT_EQ(OpenContainer().contents(), FULL);
  EXPECT_EQ(media.files().size(), 3u);

  tap = nullptr;
  ASSERT_TRUE(OpenContainer());
  ASSERT_TRUE(DeleteFileA((media.folder() + "\\masks.key").c_str()));
  EXPECT_EQ(OpenContainer().contents(), FULL);
}

// The opening rewrites the first copy from the second, and then the second. A carrier that says the file
// is missing while it writes it has not written it either.
TEST_F(SeparateFiles, ASecondCopyThatCouldNotBeWrittenIsNotTakenForWritten) {
  make_full_container();
  ASSERT_TRUE(DeleteFileA((media.folder() + "\\masks.key").c_str()));
  const ContainerFiles damaged = media.files();
  for (const KcStatus failure : {KC_E_DEVICE, KC_E_NO_FILE}) {
    media.restore(damaged);
    tap = [failure, in_second = false](MediaCall& call) mutable {
      if (call.name == "file_open_a") in_second = names_file(call, "primary2.key");
      return call.name == "file_write" && in_second ? failure : call.forward();
    };
    EXPECT_FALSE(OpenContainer()) << failure;
    tap = nullptr;
    EXPECT_EQ(OpenContainer().contents(), FULL) << failure;
  }
}

TEST_F(SeparateFiles, AFileThatCannotBeOpenedForErasingFailsTheDeletion) {
  make_full_container();
  const std::string masks = media.folder() + "\\masks.key";
  const Handle held = file_handle(
      CreateFileA(masks.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_EQ(OpenContainer(CRYPT_DELETEKEYSET).error(), ERROR_IO_DEVICE);
  EXPECT_THAT(media.files(), ElementsAre(testing::Key("masks.key")));
}

std::string name_in(DWORD room, bool (*get)(const ContainerState*, SizeQuery), const OpenContainer& box) {
  std::string name(room, '#');
  EXPECT_TRUE(get(box.state(), {reinterpret_cast<BYTE*>(name.data()), &room}));
  return name.substr(0, room - 1) + (name.at(room - 1) == '\0' ? "" : " unterminated");
}

TEST_F(SeparateFiles, ACarrierThatTakesAUniqueNameGetsTheContainers) {
  std::string unique = "blank";
  tap = [&](MediaCall& call) {
    if (call.name == "wnd_context_login_a") {
      static KcStatus (*step)(ContainerRequest*);
      step = std::exchange(call.pointer<ContainerRequest>(0)->step, [](ContainerRequest* request) {
        request->reader->flags |= 1 << CARRIER_HAS_UNIQUE_NAME | 1 << CARRIER_SETS_UNIQUE_NAME;
        return step(request);
      });
    }
    if (call.name == "unique_get_a") {
      return text_query_answer(unique, call.pointer<char>(2), call.pointer<DWORD>(1));
    }
    if (call.name != "unique_set_a") return call.forward();
    *call.pointer<DWORD>(1) = 8;
    if (call.arguments[3] == 0x77) unique.assign(call.pointer<char>(2), 8);
    return KC_OK;
  };
  make_full_container();
  EXPECT_EQ(unique, std::string("box\0\0\0\0\0", 8));

  unique = "serial";
  const OpenContainer box;
  EXPECT_EQ(name_in(64, car_state_get_unique_name, box), "serial");
  EXPECT_EQ(name_in(64, car_state_get_name, box), "box");
  EXPECT_EQ(name_in(3, car_state_get_name, box), "bo");

  const ContainerFiles files = media.files();
  ASSERT_TRUE(OpenContainer(CRYPT_DELETEKEYSET) && OpenContainer(CRYPT_NEWKEYSET, "serial"));
  media.restore(files);
  EXPECT_EQ(name_in(64, car_state_get_name, OpenContainer(0, "serial")), "box");
  unique = "another";
  EXPECT_FALSE(OpenContainer(0, "serial"));
  EXPECT_FALSE(OpenContainer(CRYPT_DELETEKEYSET, "serial"));
}

TEST(CarrierErrors, AFailureKeepsItsCodeAndGetsAText) {
  char message[CARRIER_MESSAGE_SIZE];
  const Carrier carrier = {.message = message};
  car_map_status(carrier, KC_E_WRONG_MEDIA);
  EXPECT_TRUE(last_error_is(NTE_PROVIDER_DLL_FAIL));
  EXPECT_STREQ(message, "The carrier holds another container.");
  car_fail(carrier, 0xA0001234);
  EXPECT_TRUE(last_error_is(0xA0001234));
  EXPECT_STREQ(message, "Error 0xa0001234.");
  SetLastError(ERROR_SUCCESS);
  car_error_text_default(nullptr);
  EXPECT_TRUE(last_error_is(NTE_BAD_KEY_STATE));
}

TEST(CarrierErrors, EachStatusBecomesThePlatformsCodeForIt) {
  constexpr DWORD CARRIER_LIBRARY_MISSING = 0x80092011;
  const std::pair<KcStatus, DWORD> rows[] = {
      {KC_E_NO_MEMORY, NTE_NO_MEMORY},
      {KC_E_NO_LIBRARY, CARRIER_LIBRARY_MISSING},
      {KC_E_CANCELLED, ERROR_CANCELLED},
      {KC_E_DEVICE, ERROR_IO_DEVICE},
      {KC_E_NO_MEDIA, ERROR_NO_MEDIA_IN_DRIVE},
      {KC_E_INVALID_MEDIA, ERROR_INVALID_MEDIA},
      {KC_E_WRITE_PROTECT, ERROR_WRITE_PROTECT},
      {KC_E_PASSWORD_REQUIRED, ERROR_INVALID_PASSWORDNAME},
      {KC_E_WRONG_PASSWORD, ERROR_INVALID_PASSWORDNAME},
      {KC_E_END_OF_FILE, ERROR_HANDLE_DISK_FULL},
      {KC_E_NO_FILE, NTE_BAD_KEYSET},
      {KC_E_FILE_EXISTS, NTE_EXISTS},
      {KC_E_INVALID_PARAMETER, NTE_PROVIDER_DLL_FAIL},
      {KC_E_NOT_SUPPORTED, NTE_PROVIDER_DLL_FAIL},
      {KC_E_FAILED, NTE_PROVIDER_DLL_FAIL},
      {KC_E_WRONG_MEDIA, NTE_PROVIDER_DLL_FAIL},
      {KC_E_NO_VALUE, NTE_PROVIDER_DLL_FAIL},
      {0x300A, NTE_PROVIDER_DLL_FAIL},
  };
  const Carrier carrier = {};
  for (const auto& [status, code] : rows) {
    SetLastError(ERROR_SUCCESS);
    car_map_status(carrier, status);
    EXPECT_TRUE(last_error_is(code)) << std::hex << status << ": " << GetLastError();
  }

  char message[CARRIER_MESSAGE_SIZE];
  car_map_status({.message = message}, KC_E_FILE_EXISTS);
  EXPECT_TRUE(last_error_is(NTE_EXISTS));
  // The platform's own text for the code where it has one, not the carrier library's.
  char platform_text[CARRIER_MESSAGE_SIZE] = "Error 0x8009000f.";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, NTE_EXISTS, 0,
                 platform_text, sizeof platform_text, nullptr);
  EXPECT_STREQ(message, platform_text);
}

}  // namespace
