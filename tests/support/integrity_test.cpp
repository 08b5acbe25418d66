#include <functional>

#include <gmock/gmock.h>

#include "support/integrity_catalog.h"
#include "support/integrity_file.h"
#include "support/registry.h"
#include "tests/support/machine.h"

namespace {

using testing::ElementsAre;

// The standard's 50-byte example, cut in two, and its digest as a tag.
constexpr std::string_view FRONT = "Suppose the original message ";
constexpr std::string_view BACK = "has length = 50 bytes";
constexpr char TAG[] = "74A1AB756AA077D0A3673160531CBFAEE41FD45EF1874BEA75DD98B3265F2580";

TEST(IntegrityHash, AnySplitGivesTheKnownAnswerAndFinishingChangesNothing) {
  for (const DataSection& known : known_answers("hash")) {
    const ByteVector message = known.message();
    if (known.text("set") != "1.2.643.2.2.30.0" || message.size() > 1000) continue;
    for (const size_t piece : {1, 31, 32, 33, 1000}) {
      IntegrityHashContext context;
      IntegrityDigest digest;
      integr_hash_init(context);
      for (size_t done = 0; done < message.size(); done += piece) {
        integr_hash_final(context, digest);
        integr_hash_update(context, Bytes(message).subspan(done, std::min(piece, message.size() - done)));
      }
      integr_hash_final(context, digest);
      EXPECT_EQ(to_hex(digest), known.text("digest")) << piece;
    }
  }
}

TEST(IntegrityTag, LengthsAreChecked) {
  IntegrityDigest digest{};
  char text[65];
  EXPECT_FALSE(integr_digest_to_text(digest, std::span(text).first(64)));
  EXPECT_FALSE(integr_text_to_digest(std::string(63, '0'), digest));
  EXPECT_FALSE(integr_text_to_digest(std::string(65, '0'), digest));
  EXPECT_FALSE(integr_text_to_bytes("01AF23", digest, 3));
  ASSERT_TRUE(integr_text_to_bytes("01AF23", digest, 4));
  EXPECT_EQ(to_hex(Bytes(digest).first(3)), "10fa00");
  EXPECT_TRUE(integr_text_to_bytes(std::string(80, '1'), digest, 80));
}

TEST(IntegrityFile, SeveralFilesAreOneMessageWithoutTheUnreadableOnes) {
  const ScratchFolder folder;
  const std::string back = folder / "back";
  const std::string missing = folder / "missing";
  write_file(back, text_bytes(BACK));
  const char* const paths[] = {missing.c_str(), back.c_str()};

  IntegrityTag tag;
  EXPECT_EQ(integr_files_tag(FRONT, paths, tag), 1u);
  EXPECT_STREQ(tag.data(), TAG);
  EXPECT_TRUE(integr_check_files(FRONT, TAG, paths));
  EXPECT_FALSE(integr_check_files({}, TAG, paths));
}

TEST(IntegrityFile, AFileGrownBy4GiBDoesNotVerify) {
  const ScratchFolder folder;
  const std::string path = folder / "file";
  write_file(path, to_vector(text_bytes(FRONT)) + text_bytes(BACK));
  ASSERT_TRUE(integr_check_file(path.c_str(), TAG));
  {
    // Writing the last byte alone leaves a sparse file.
    const Handle file =
        file_handle(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    OVERLAPPED last_byte{};
    last_byte.Offset = 49;
    last_byte.OffsetHigh = 1;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "x", 1, &written, &last_byte));
  }
  EXPECT_FALSE(integr_check_file(path.c_str(), TAG));
  EXPECT_TRUE(last_error_is(ERROR_FILE_TOO_LARGE));
}

class IntegrityCatalog : public testing::Test {
 protected:
  RegistryKey entry(const std::string& name) {
    return registry_create(catalogs.get(), name.c_str(), KEY_ALL_ACCESS);
  }

  void add(const std::string& catalog, const std::string& name) {
    write_file(folder / name, to_vector(text_bytes(FRONT)) + text_bytes(BACK));
    registry_set_text(entry(catalog + "\\" + name).get(), "Path", (folder / name).c_str());
  }

  // What the check reports, a line each, and then its result. `after_report` runs after each line.
  static std::vector<std::string> check(const std::function<void()>& after_report = [] {}) {
    struct Log {
      std::vector<std::string> lines;
      const std::function<void()>& after_report;
    } log{{}, after_report};
    const auto report = [](IntegrityStatus status, const char* catalog, const char* entry, DWORD error,
                           void* out) {
      std::string line =
          std::to_string(status) + " " + (catalog ? catalog : "-") + " " + (entry ? entry : "-");
      if (status == INTEGRITY_ERROR) line += " " + std::to_string(error);
      static_cast<Log*>(out)->lines.push_back(line);
      static_cast<Log*>(out)->after_report();
    };
    log.lines.push_back(std::to_string(integr_check_all(report, &log)));
    return log.lines;
  }

  const ScratchFolder folder;
  const ScratchKey catalogs{HKEY_LOCAL_MACHINE, R"(SOFTWARE\Norvane\Catalog)"};
};

TEST_F(IntegrityCatalog, TaggedFilesVerifyUntilOneChanges) {
  add("one", "a");
  add("one", "b");
  add("two", "c");
  EXPECT_EQ(GetFileVersion("one"), 2u);
  EXPECT_EQ(GetFileVersion("two"), 1u);
  IntegrityTag tag;
  ASSERT_TRUE(registry_get_text(entry("two\\c").get(), "Tag", tag));
  EXPECT_STREQ(tag.data(), TAG);
  EXPECT_THAT(check(),
              ElementsAre("1 one " + folder / "a", "1 one " + folder / "b", "1 two " + folder / "c", "3"));

  write_file(folder / "b", text_bytes(FRONT));
  EXPECT_THAT(check(), ElementsAre("1 one " + folder / "a", "0 one " + folder / "b", "0"));
  write_file(folder / "a", {});
  EXPECT_THAT(check(), ElementsAre(testing::StartsWith("-1 one " + folder / "a"), "0"));
}

TEST_F(IntegrityCatalog, AnErrorIsReportedWithAsMuchAsIsKnown) {
  entry("one");
  EXPECT_THAT(check(), ElementsAre("0"));
  entry("one\\a");
  EXPECT_THAT(check(), ElementsAre("-1 one a 2", "0"));
  add("one", "a");
  EXPECT_THAT(check(), ElementsAre("-1 one " + folder / "a" + " 2", "0"));
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, INTEGRITY_CATALOGS_KEY);
  EXPECT_THAT(check(), ElementsAre("-1 - - 2", "0"));
}

// An uninstallation may remove a catalog while the check walks it. The entries behind the one being checked
// then go unchecked, and so may those of the next catalog, which takes the removed one's place in the list.
TEST_F(IntegrityCatalog, ACatalogRemovedDuringTheWalkFailsTheCheck) {
  add("one", "a");
  add("one", "b");
  add("two", "c");
  EXPECT_EQ(GetFileVersion("one") + GetFileVersion("two"), 3u);
  const auto remove_one = [this] { RegDeleteTreeA(catalogs.get(), "one"); };
  EXPECT_THAT(check(remove_one),
              ElementsAre("1 one " + folder / "a", "-1 one - " + std::to_string(ERROR_KEY_DELETED), "0"));
}

// The catalog's key path has 260 bytes with its terminating zero.
TEST_F(IntegrityCatalog, ACatalogIsRetaggedWhileItsKeyPathFits) {
  const std::string longest(MAX_PATH - 1 - std::strlen(R"(SOFTWARE\Norvane\Catalog\)"), 'c');
  add(longest, "a");
  add(longest + "c", "b");
  EXPECT_EQ(GetFileVersion(longest.c_str()), 1u);
  EXPECT_EQ(GetFileVersion((longest + "c").c_str()), 0u);
}

TEST_F(IntegrityCatalog, RetaggingStopsAtAMissingFileAndKeepsTheTagsWritten) {
  add("one", "a");
  add("one", "b");
  DeleteFileA((folder / "b").c_str());
  EXPECT_EQ(GetFileVersion("one"), 0u);
  EXPECT_EQ(check().front(), "1 one " + folder / "a");
  EXPECT_EQ(GetFileVersion("absent"), 0u);
}

}  // namespace
