#include <algorithm>
#include <cctype>

#include <gmock/gmock.h>

#include "tests/support/process.h"

namespace {

using testing::FieldsAre;

std::string tag_of(const DataSection& known) {
  std::string tag = known.text("digest");
  for (size_t i = 0; i < tag.size(); i += 2) std::swap(tag[i], tag[i + 1]);
  std::ranges::transform(tag, tag.begin(), toupper);
  return tag;
}

class Nvintegr : public testing::Test {
 protected:
  auto verified() const { return FieldsAre(1, "File '" + path + "' has been verified\n"); }
  auto corrupted() const { return FieldsAre(0, "File '" + path + "' was corrupted\n"); }
  auto usage() const {
    return FieldsAre(0,
                     "Usage:\n\nVerify file integrity for the given filename with hash value.\n"
                     "If [hashvalue] ommited, use hash value from file <filename>.hsh\n\n   " +
                         program + " filename [hashvalue]\n");
  }

  const std::string program = built_file("nvintegr.exe");
  const ScratchFolder folder;
  const std::string path = folder / "checked file";
};

TEST_F(Nvintegr, VerifiesTheKnownAnswersAndReportsAChangedFile) {
  for (const DataSection& known : known_answers("hash")) {
    if (known.text("set") != "1.2.643.2.2.30.0") continue;
    ByteVector message = known.message();
    write_file(path, message);
    if (!message.empty()) {  // an empty file is unreadable
      EXPECT_THAT(run_program({program, path, tag_of(known)}), verified());
      message.back() ^= 1;
      write_file(path, message);
    }
    EXPECT_THAT(run_program({program, path, tag_of(known)}), corrupted());
  }
}

// Tags are read as they always have been: a pair of characters gives the value of the first plus 16 times the
// value of the second, modulo 256, and a character that is no digit has its code less 55 for a value. In the
// second place of a pair only that value modulo 16 counts, so 'a' and 'Q' read as 'A' there, but not first.
TEST_F(Nvintegr, TakesSixtyFourCharactersAndReadsTheHighDigitOfEachByteLeniently) {
  const DataSection known = known_answers("hash").front();
  const std::string tag = tag_of(known);
  write_file(path, known.message());

  const auto replaced = [&](size_t first, char (*change)(char)) {
    std::string changed = tag;
    for (size_t i = first; i < changed.size(); i += 2) changed[i] = change(changed[i]);
    EXPECT_NE(changed, tag) << "the tag has no letter there";
    return changed;
  };
  const auto lower = [](char c) { return static_cast<char>(tolower(c)); };
  const auto shifted = [](char c) { return static_cast<char>(isalpha(c) ? c + 16 : c); };  // 'A' to 'Q'
  const std::pair<std::string, bool> cases[] = {
      {tag.substr(1), false},        {tag + "0", false},         {replaced(0, lower), false},
      {replaced(0, shifted), false}, {replaced(1, lower), true}, {replaced(1, shifted), true},
  };
  for (const auto& [text, verifies] : cases) {
    EXPECT_THAT(run_program({program, path, text}), verifies ? verified() : corrupted()) << text;
  }
}

TEST_F(Nvintegr, ReadsTheTagFromTheHashFileOrShowsItsUsage) {
  const DataSection known = known_answers("hash").front();
  write_file(path, known.message());
  EXPECT_THAT(run_program({program}), usage());
  EXPECT_THAT(run_program({program, path}), usage());
  write_file(path + ".hsh", text_bytes(tag_of(known).substr(1)));
  EXPECT_THAT(run_program({program, path}), usage());
  write_file(path + ".hsh", text_bytes(tag_of(known) + "  checked file\r\n"));
  EXPECT_THAT(run_program({program, path}), verified());
}

}  // namespace
