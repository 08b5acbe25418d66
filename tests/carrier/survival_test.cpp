// Containers under power cuts and damage.
#include <filesystem>
#include <optional>

#include "tests/carrier/bench.h"

namespace {

using testing::AnyOf;
using testing::ElementsAre;

struct Change {
  const char* name;
  void (*prepare)(OpenContainer& box);
  bool (*apply)(OpenContainer& box);  // null: the opening is all
  const char* before;
  const char* after;
};

void nothing(OpenContainer&) {}
void one_key(OpenContainer& box) {
  ASSERT_TRUE(box.store_key(SIGNATURE, 'A') && box.store_certificate(SIGNATURE, "a"));
}
void two_keys(OpenContainer& box) {
  one_key(box);
  ASSERT_TRUE(box.store_key(EXCHANGE, 'B') && box.store_certificate(EXCHANGE, "b"));
}

// What a key file holds before it is written, and once an erase has reached every byte of it.
bool is_blank(Bytes file) {
  return std::ranges::all_of(file, [](uint8_t byte) { return byte == 0x00 || byte == 0xFF; });
}

// What is left of a container's header; nothing is no file at all. In a streamed container either leaves
// the copies of the first key at the front.
using LeftOfHeader = std::optional<ByteVector>;
LeftOfHeader front(const ByteVector& header, size_t size) {
  return ByteVector(header.begin(), header.begin() + size);
}

const std::pair<const char*, LeftOfHeader (*)(const ByteVector& header)> HEADER_DAMAGES[] = {
    {"0 bytes", [](const ByteVector& header) { return front(header, 0); }},
    {"1 byte", [](const ByteVector& header) { return front(header, 1); }},
    {"2 bytes", [](const ByteVector& header) { return front(header, 2); }},
    {"zeros", [](const ByteVector& header) { return LeftOfHeader(ByteVector(header.size(), 0x00)); }},
    {"0xFF", [](const ByteVector& header) { return LeftOfHeader(ByteVector(header.size(), 0xFF)); }},
    {"missing", [](const ByteVector&) { return LeftOfHeader(); }},
};

constexpr char ONE_KEY[] = "signature A 32.2 'a', over 30.1 31.1";
constexpr char TWO_KEYS[] = "signature A 32.2 'a', exchange B 32.2 'b', over 30.1 31.1";

const Change CHANGES[] = {
    {"opening", two_keys, nullptr, TWO_KEYS, TWO_KEYS},
    {"first key", nothing, [](OpenContainer& box) { return box.store_key(EXCHANGE, 'C', OTHER_SETS); },
     "over 30.1 31.1", "exchange C 32.4, over 30.0 31.2"},
    {"second key", one_key, [](OpenContainer& box) { return box.store_key(EXCHANGE, 'C'); }, ONE_KEY,
     "signature A 32.2 'a', exchange C 32.2, over 30.1 31.1"},
    // Nothing in the files ties a lone key to its key set and its certificate.
    {"only key replaced", one_key,
     [](OpenContainer& box) { return box.store_key(SIGNATURE, 'C', OTHER_KEY_SET); }, ONE_KEY,
     "signature C 33.1, over 30.1 31.1"},
    {"only key replaced over other sets", one_key,
     [](OpenContainer& box) { return box.store_key(SIGNATURE, 'C', OTHER_SETS); }, ONE_KEY,
     "signature C 32.4, over 30.0 31.2"},
    {"first of two replaced", two_keys, [](OpenContainer& box) { return box.store_key(SIGNATURE, 'C'); },
     TWO_KEYS, "signature C 32.2, exchange B 32.2 'b', over 30.1 31.1"},
    {"second of two replaced", two_keys, [](OpenContainer& box) { return box.store_key(EXCHANGE, 'C'); },
     TWO_KEYS, "signature A 32.2 'a', exchange C 32.2, over 30.1 31.1"},
    {"certificate", two_keys, [](OpenContainer& box) { return box.store_certificate(SIGNATURE, "longer"); },
     TWO_KEYS, "signature A 32.2 'longer', exchange B 32.2 'b', over 30.1 31.1"},
};

class Survival : public CarrierBench {
 protected:
  enum Cut { NOT_REACHED, AT_A_WRITE, ELSEWHERE };

  // Runs the work with the power failing at its call number `cut`, counting all calls or only writes. A write
  // gets half done, and nothing reaches the carrier afterwards.
  static Cut with_power_cut(int cut, bool writes_only, const std::function<void()>& work) {
    Cut result = NOT_REACHED;
    tap = [&](MediaCall& call) {
      if (call.name.starts_with("wnd_") || call.name == "unlock") return call.forward();
      if (result != NOT_REACHED) return KC_E_DEVICE;
      const bool write = call.name == "file_write";
      if ((writes_only && !write) || cut-- > 0) return call.forward();
      result = write ? AT_A_WRITE : ELSEWHERE;
      if (write) {
        call.arguments[2] /= 2;
        call.forward();
      }
      return KC_E_DEVICE;
    };
    work();
    tap = nullptr;
    return result;
  }

  // The power may fail again while the next opening tidies up.
  void cut_the_next_opening_too(const ContainerFiles& left, const std::string& contents) {
    for (int cut = 0;; ++cut) {
      media.restore(left);
      if (with_power_cut(cut, true, [] { OpenContainer(); }) == NOT_REACHED) return;
      EXPECT_EQ(OpenContainer().contents(), contents) << "second cut at write " << cut;
    }
  }

  void cut_everywhere(const Change& change) {
    const ContainerFiles original = media.files();
    int writes = 0;
    for (int cut = 0;; ++cut) {
      SCOPED_TRACE(testing::Message() << change.name << ", cut at call " << cut);
      media.restore(original);
      bool succeeded = false;
      Cut where;
      if (change.apply) {
        OpenContainer box;
        where = with_power_cut(cut, false, [&] { succeeded = change.apply(box); });
      } else {
        where = with_power_cut(cut, false, [&] { succeeded = static_cast<bool>(OpenContainer()); });
      }
      EXPECT_TRUE(succeeded || where != NOT_REACHED);

      const ContainerFiles left = media.files();
      const std::string contents = OpenContainer().contents();
      ASSERT_THAT(contents, AnyOf(succeeded ? change.after : change.before, change.after));
      if (where == NOT_REACHED) break;
      if (where != AT_A_WRITE) continue;
      ++writes;
      cut_the_next_opening_too(left, contents);
    }
    EXPECT_GT(writes, 0);
  }

  // A streamed container ends with two of these.
  static constexpr size_t COPY_SIZE = 102;
};

TEST_P(Survival, APowerCutAtAnyCallLeavesTheContainerAsBeforeOrAsAfter) {
  for (const Change& change : CHANGES) {
    password = &change == CHANGES ? "secret" : "";
    {
      OpenContainer box(CRYPT_NEWKEYSET);
      change.prepare(box);
    }
    cut_everywhere(change);
    ASSERT_TRUE(OpenContainer(CRYPT_DELETEKEYSET));
  }
}

TEST_P(Survival, ADamagedByteInACopyIsMadeGoodAndOneInTheHeaderIsACleanError) {
  password = "secret";
  make_full_container();
  const ContainerFiles original = media.files();
  EXPECT_EQ(OpenContainer().contents(), FULL);
  const size_t heap_use = cspmem_use();

  for (const auto& [name, bytes] : original) {
    const size_t header_size = streamed()             ? bytes.size() - 2 * COPY_SIZE
                               : name == "header.key" ? bytes.size()
                                                      : 0;
    for (size_t offset = 0; offset < bytes.size(); ++offset) {
      // The top bit turns a short length into a long one.
      for (const uint8_t damage : {0x01, 0x80}) {
        SCOPED_TRACE(testing::Message() << name << " at " << offset << " by " << int{damage});
        ContainerFiles damaged = original;
        damaged[name][offset] ^= damage;
        media.restore(damaged);
        const std::string contents = OpenContainer().contents();
        if (offset >= header_size) {
          EXPECT_EQ(contents, FULL);
        } else if (contents != FULL) {
          EXPECT_EQ(contents, error_contents(ERROR_INVALID_MEDIA));
          EXPECT_EQ(media.files(), damaged);
        }
      }
    }
  }
  EXPECT_EQ(cspmem_use(), heap_use);
}

TEST_P(Survival, AnOpeningRepairsEitherCopySoThatTheOtherMayFailNext) {
  make_full_container();
  for (const bool first : {true, false, true}) {
    ContainerFiles files = media.files();
    ByteVector& file = streamed() ? files.begin()->second : files[first ? "primary.key" : "primary2.key"];
    std::fill_n(streamed() ? file.end() - (first ? 2 : 1) * COPY_SIZE : file.begin(), 42, 0xEE);
    media.restore(files);
    EXPECT_EQ(OpenContainer().contents(), FULL);
  }
}

TEST_P(Survival, ALengthBeyondTheFileIsDamageAndIsNotAllocated) {
  make_full_container();
  const ContainerFiles original = media.files();
  for (const char* front : {"30847fffffff", "3084ffffffff", "3083100000", "30824000", "3080"}) {
    ContainerFiles files = original;
    copy_bytes(files.begin()->second, from_hex(front));
    media.restore(files);
    EXPECT_EQ(OpenContainer().error(), ERROR_INVALID_MEDIA) << front;
  }
}

TEST_P(Survival, AContainerWhoseHeaderCannotBeReadIsDamagedAndStaysUntilItIsDeleted) {
  for (const auto& [name, left_of] : HEADER_DAMAGES) {
    SCOPED_TRACE(name);
    make_full_container();
    ContainerFiles damaged = media.files();
    if (streamed()) {
      ByteVector& stream = damaged.begin()->second;
      const auto copies = stream.end() - 2 * COPY_SIZE;
      stream = left_of(ByteVector(stream.begin(), copies)).value_or(ByteVector()) +
               ByteVector(copies, stream.end());
    } else if (const LeftOfHeader left = left_of(damaged.at("header.key"))) {
      damaged["header.key"] = *left;
    } else {
      damaged.erase("header.key");
    }
    media.restore(damaged);

    EXPECT_EQ(OpenContainer().error(), ERROR_INVALID_MEDIA);
    EXPECT_EQ(OpenContainer(CRYPT_NEWKEYSET).error(), static_cast<DWORD>(NTE_EXISTS));
    EXPECT_EQ(media.files(), damaged);
    EXPECT_TRUE(OpenContainer(CRYPT_DELETEKEYSET));
    EXPECT_THAT(media.folders(), ElementsAre());
    for (const std::string& left : media.folders()) std::filesystem::remove_all(left);  // for the next case
  }
}

// A deletion cut short anywhere, even within a write, leaves a container that a deletion removes, or nothing
// that a new container could not take the place of: no file that holds anything.
TEST_P(Survival, ADeletionCutShortAnywhereCanBeRepeatedAndNothingIsWrittenOverAKey) {
  for (int cut = 0;; ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at call " << cut);
    make_full_container();
    if (with_power_cut(cut, false, [] { OpenContainer(CRYPT_DELETEKEYSET); }) == NOT_REACHED) break;
    const ContainerFiles left = media.files();

    bool created = false;
    {
      OpenContainer box(CRYPT_NEWKEYSET);
      created = static_cast<bool>(box);
      EXPECT_TRUE(created ? box.store_key(SIGNATURE, 'C') : box.error() == static_cast<DWORD>(NTE_EXISTS))
          << std::hex << box.error();
    }
    const ContainerFiles after = media.files();
    for (const auto& [name, contents] : left) {
      const auto now = after.find(name);
      EXPECT_TRUE(is_blank(contents) || (now != after.end() && now->second == contents)) << name;
    }

    // What stood in the way of the new container goes with a deletion.
    media.restore(left);
    EXPECT_EQ(OpenContainer(CRYPT_DELETEKEYSET).error(), created ? static_cast<DWORD>(NTE_BAD_KEYSET) : 0);
    for (const std::string& folder : media.folders()) {
      for (const auto& file : std::filesystem::directory_iterator(folder)) {
        EXPECT_TRUE(is_blank(read_file(file.path().string()))) << file.path();
      }
      std::filesystem::remove_all(folder);
    }
  }
}

using SeparateFiles = ContainerBench;

// Once its header reads, a container is there: a copy whose files are missing or blank is damaged.
TEST_F(SeparateFiles, ACopyWithoutItsFilesIsDamage) {
  make_full_container();
  const ContainerFiles sound = media.files();
  for (const bool first_missing : {true, false}) {
    ContainerFiles damaged = sound;
    damaged.erase(first_missing ? "primary.key" : "primary2.key");
    ByteVector& blank = damaged[first_missing ? "masks2.key" : "masks.key"];
    blank.assign(blank.size(), 0);
    media.restore(damaged);
    EXPECT_EQ(OpenContainer().error(), ERROR_INVALID_MEDIA) << first_missing;
    EXPECT_EQ(media.files(), damaged);
  }
}

ON_BOTH_CARRIERS(Survival);

}  // namespace
