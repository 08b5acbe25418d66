// Where kcmedia.dll keeps containers, and within what limits.
#include <filesystem>

#include "tests/carrier/bench.h"

namespace {

using testing::ElementsAre;

using Media = ContainerBench;

TEST_F(Media, EveryNameGetsAFolderOfItsOwnInsideTheLocation) {
  const std::string long_front(63, 'x');
  const std::vector<std::string> names = {"box",
                                          "Box",
                                          "box.",
                                          "box ",
                                          "box_",
                                          "..",
                                          R"(..\..\up)",
                                          "../up",
                                          R"(C:\root)",
                                          R"(\\host\share)",
                                          "NUL",
                                          "con.txt",
                                          "a:stream",
                                          "*?\"<>|\t",
                                          "100%s%n",
                                          "\xEA\xEB\xFE\xF7",
                                          "\xCA\xCB\xDE\xD7",
                                          long_front + "1",
                                          long_front + "2"};
  char letter = 'A';
  for (const std::string& name : names) {
    ASSERT_TRUE(OpenContainer(CRYPT_NEWKEYSET, name.c_str()).store_key(SIGNATURE, letter++)) << name;
  }
  EXPECT_EQ(media.folders().size(), names.size());
  letter = 'A';
  for (const std::string& name : names) {
    EXPECT_EQ(OpenContainer(0, name.c_str()).contents(),
              std::string("signature ") + letter++ + " 32.2, over 30.1 31.1");
    EXPECT_TRUE(OpenContainer(CRYPT_DELETEKEYSET, name.c_str()));
  }
  EXPECT_THAT(media.folders(), ElementsAre());
}

TEST_F(Media, WithoutANameTheContainerIsTheUsersOwn) {
  char user[256];
  DWORD size = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &size) && OpenContainer(CRYPT_NEWKEYSET, user).store_key(EXCHANGE, 'A'));
  EXPECT_EQ(OpenContainer(0, nullptr).contents(), "exchange A 32.2, over 30.1 31.1");
  EXPECT_TRUE(OpenContainer(CRYPT_DELETEKEYSET, nullptr));
  EXPECT_THAT(media.folders(), ElementsAre());
}

// Under impersonation, as in the key service.
TEST_F(Media, WithoutALocationContainersLieInTheProfiles) {
  media.set(MEDIA_LOCATION_VALUE, "");
  ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
  const std::pair<DWORD, const char*> places[] = {{0, "LOCALAPPDATA"}, {CRYPT_MACHINE_KEYSET, "ProgramData"}};
  for (const auto& [flag, profile] : places) {
    EXPECT_TRUE(OpenContainer(CRYPT_NEWKEYSET | flag));
    int headers = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::getenv(profile) +
                                                                           std::string(R"(\Norvane\Keys)"))) {
      if (entry.path().filename() == "header.key") ++headers;
    }
    EXPECT_EQ(headers, 1) << profile;
    EXPECT_TRUE(OpenContainer(CRYPT_DELETEKEYSET | flag));
  }
  RevertToSelf();
}

TEST_F(Media, AnOldContainerIsFoundAndIsInTheWayWhateverTheSettingSaysEvenIfDamaged) {
  for (const auto& [made_as, set_to] : {std::pair{MEDIA_CARRIER_FOLDER, MEDIA_CARRIER_STREAM},
                                        std::pair{MEDIA_CARRIER_STREAM, MEDIA_CARRIER_FOLDER}}) {
    media.set(MEDIA_CARRIER_VALUE, made_as);
    make_full_container();
    media.set(MEDIA_CARRIER_VALUE, set_to);
    EXPECT_EQ(OpenContainer().contents(), FULL);

    const ContainerFiles sound = media.files();
    ContainerFiles damaged = sound;
    damaged.begin()->second[0] = 0;
    media.restore(damaged);
    EXPECT_EQ(OpenContainer(CRYPT_NEWKEYSET).error(), static_cast<DWORD>(NTE_EXISTS));
    media.restore(sound);
    ASSERT_TRUE(OpenContainer(CRYPT_DELETEKEYSET));
  }
  media.set(MEDIA_CARRIER_VALUE, "no such carrier");
  EXPECT_EQ(OpenContainer(CRYPT_NEWKEYSET).error(), ERROR_NO_MEDIA_IN_DRIVE);
}

TEST_F(Media, AStreamedContainerStaysWithinItsLimit) {
  media.set(MEDIA_CARRIER_VALUE, MEDIA_CARRIER_STREAM);
  media.set(MEDIA_STREAM_LIMIT_VALUE, 200);
  OpenContainer small(CRYPT_NEWKEYSET);
  ASSERT_TRUE(small.store_key(SIGNATURE, 'A'));  // without a second copy
  EXPECT_FALSE(small.store_key(EXCHANGE, 'B'));
  EXPECT_EQ(small.error(), ERROR_HANDLE_DISK_FULL);
  EXPECT_EQ(OpenContainer().contents(), "signature A 32.2, over 30.1 31.1");
  const size_t lone_size = media.files().at("container.key").size();

  media.set(MEDIA_STREAM_LIMIT_VALUE, 1000);
  OpenContainer roomy;
  EXPECT_GE(media.files().at("container.key").size(), lone_size + 102);
  for (const size_t too_long : {800, 0x10000, 0x1000000}) {
    EXPECT_FALSE(roomy.store_certificate(SIGNATURE, std::string(too_long, 'c')));
    EXPECT_EQ(roomy.error(), ERROR_HANDLE_DISK_FULL);
  }

  media.set(MEDIA_STREAM_LIMIT_VALUE, 10);
  EXPECT_EQ(OpenContainer().contents(), "signature A 32.2, over 30.1 31.1");
  EXPECT_TRUE(OpenContainer(CRYPT_DELETEKEYSET));
}

// A long certificate makes a long header, which a streamed container holds in front of the two copies of its
// first key. Each row is a limit in terms of the container's length with both copies, S, and its header's, H.
TEST_F(Media, AStreamedContainerDropsItsSecondCopyOnlyForANewFirstKeyThatLeavesTheHeaderNoRoomToGrow) {
  constexpr size_t COPY_SIZE = 102;
  media.set(MEDIA_CARRIER_VALUE, MEDIA_CARRIER_STREAM);
  const std::string certificate(3000, 'c');
  const std::string quoted = " '" + certificate + "'";

  struct Change {
    const char* name;
    std::function<void()> prepare;
    std::function<bool()> apply;
    std::string after;
  };
  const Change changes[] = {
      {"opening after the second copy was damaged",
       [&] {
         ASSERT_TRUE(OpenContainer(CRYPT_NEWKEYSET).store_key(SIGNATURE, 'A'));
         ASSERT_TRUE(OpenContainer().store_certificate(SIGNATURE, certificate));
         ContainerFiles files = media.files();
         std::fill_n(files.begin()->second.end() - COPY_SIZE, 42, 0xEE);
         media.restore(files);
       },
       [] { return static_cast<bool>(OpenContainer()); }, "signature A 32.2" + quoted + ", over 30.1 31.1"},
      {"first key replaced beside a certified second key",
       [&] {
         OpenContainer box(CRYPT_NEWKEYSET);
         ASSERT_TRUE(box.store_key(SIGNATURE, 'A') && box.store_key(EXCHANGE, 'B') &&
                     box.store_certificate(EXCHANGE, certificate));
       },
       [] { return OpenContainer().store_key(SIGNATURE, 'C'); },
       "signature C 32.2, exchange B 32.2" + quoted + ", over 30.1 31.1"},
  };
  struct Row {
    const char* limit;
    size_t (*of)(size_t full, size_t header);
    bool kept_at_opening;
    bool kept_for_a_new_first_key;
  };
  const Row rows[] = {
      {"S - 1", [](size_t full, size_t) { return full - 1; }, false, false},
      {"S", [](size_t full, size_t) { return full; }, true, false},
      {"S + H - 1", [](size_t full, size_t header) { return full + header - 1; }, true, false},
      {"S + H", [](size_t full, size_t header) { return full + header; }, true, true},
  };

  for (const Change& change : changes) {
    change.prepare();
    const ContainerFiles before = media.files();
    ASSERT_TRUE(change.apply());
    const size_t full = media.files().begin()->second.size();
    const size_t header = full - 2 * COPY_SIZE;

    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << change.name << ", limit " << row.limit);
      media.restore(before);
      media.set(MEDIA_STREAM_LIMIT_VALUE, static_cast<DWORD>(row.of(full, header)));
      ASSERT_TRUE(change.apply());
      media.set(MEDIA_STREAM_LIMIT_VALUE, MEDIA_DEFAULT_STREAM_LIMIT);

      // Only a second copy lets the container open with its first one damaged.
      ContainerFiles files = media.files();
      std::fill_n(files.begin()->second.begin() + static_cast<ptrdiff_t>(header), 42, 0xEE);
      media.restore(files);
      const bool kept = &change == changes ? row.kept_at_opening : row.kept_for_a_new_first_key;
      EXPECT_EQ(OpenContainer().contents() == change.after, kept);
    }
    ASSERT_TRUE(OpenContainer(CRYPT_DELETEKEYSET));
  }
}

TEST_F(Media, AReplacementWithAFailedWriteIsAbandoned) {
  media.set(MEDIA_CARRIER_VALUE, MEDIA_CARRIER_STREAM);
  make_full_container();
  OpenContainer box;
  const ContainerFiles files = media.files();
  tap = [](MediaCall& call) {
    if (call.name == "file_write" && call.arguments[1] != 0) call.arguments[1] = MEDIA_DEFAULT_STREAM_LIMIT;
    return call.forward();
  };
  EXPECT_FALSE(box.store_certificate(EXCHANGE, "b"));
  EXPECT_EQ(media.files(), files);
}

}  // namespace
