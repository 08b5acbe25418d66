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

TEST_F(Nvintegr, TakesOnlyAWholeUpperCaseTag) {
  const DataSection known = known_answers("hash").front();
  const std::string tag = tag_of(known);
  std::string lower_case = tag;
  std::ranges::transform(tag, lower_case.begin(), tolower);
  write_file(path, known.message());
  for (const std::string& wrong : {tag.substr(1), tag + "0", lower_case}) {
    EXPECT_THAT(run_program({program, path, wrong}), corrupted());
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
