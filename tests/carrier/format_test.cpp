// The bytes of the key files, held against a reader and a writer that share nothing with the container code.
#include "carrier/integrity_key.h"
#include "core/hash.h"
#include "tests/carrier/bench.h"
#include "tests/support/reference.h"

namespace {

using testing::ElementsAre;

// Containers in the field depend on this value.
const ByteVector INTEGRITY_KEY = from_hex("17b0ec07a4c6b2d63d52efb3076de2c22279b92010f73ebb84c6dfe0cd7a61ee");

// GOST 28147-89 of the reference, which shares nothing with the container code.
struct PlainCipher {
  ByteVector key;
  ByteVector sbox;

  PlainCipher(ByteVector key_bytes, const std::string& set)
      : key(std::move(key_bytes)), sbox(published_parameter_set(set).bytes("sbox")) {}

  ByteVector decrypt(const ByteVector& data) const { return reference_ecb(key, sbox, data, true); }
  ByteVector mac(const ByteVector& data) const { return reference_mac(key, sbox, data); }
};

struct Element {
  uint8_t tag;
  ByteVector contents;
};

std::vector<Element> parse(const ByteVector& der) {
  std::vector<Element> elements;
  for (size_t at = 0; at < der.size();) {
    const uint8_t tag = der.at(at++);
    size_t length = der.at(at++);
    if (length & 0x80) {
      size_t digits = length & 0x7F;
      for (length = 0; digits > 0; --digits) length = length << 8 | der.at(at++);
    }
    elements.push_back({tag, to_vector(Bytes(der).subspan(at, length))});
    at += length;
  }
  return elements;
}

ByteVector der(uint8_t tag, const ByteVector& contents) {
  const size_t size = contents.size();
  ByteVector out = {tag};
  if (size > 0xFF) {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(size >> 8)});
  } else if (size > 0x7F) {
    out.push_back(0x81);
  }
  out.push_back(static_cast<uint8_t>(size));
  return out + contents;
}

ByteVector header_file(const ByteVector& members, const ByteVector& key = INTEGRITY_KEY) {
  const ByteVector body = der(0x30, members);
  return der(0x30, body + der(0x04, PlainCipher(key, OID_DEFAULT_CIPHER_SET).mac(body)));
}

ByteVector subtract_password(ByteVector sum, const std::string& password, const std::string& hash_set) {
  HashValue digest;
  password_digest(digest, password, hash_set);
  for (size_t at = 0; at < sum.size(); at += 4) {
    store_le32(&sum[at], load_le32(&sum[at]) - load_le32(&digest[at]));
  }
  return sum;
}

class Format : public CarrierBench {
 protected:
  static constexpr const char* NAMES[] = {"header.key", "primary.key", "masks.key", "primary2.key",
                                          "masks2.key"};

  // The five files in their order, on either carrier.
  std::vector<ByteVector> load() const {
    const ContainerFiles files = media.files();
    std::vector<ByteVector> found;
    if (streamed()) {
      for (const Element& file : parse(files.at("container.key"))) {
        found.push_back(der(file.tag, file.contents));
      }
    } else {
      for (const char* name : NAMES) found.push_back(files.at(name));
    }
    return found;
  }

  void save(const std::vector<ByteVector>& contents) const {
    ContainerFiles files;
    for (size_t i = 0; i < contents.size(); ++i) {
      ByteVector& file = files[streamed() ? "container.key" : NAMES[i]];
      file = file + contents[i];
    }
    media.restore(files);
  }

  static std::vector<Element> members(const ByteVector& file) { return parse(parse(file).at(0).contents); }

  // Gives both masks files a salt of this size, and both copies a further element.
  void rewrite_copies(size_t salt_size) const {
    std::vector<ByteVector> files = load();
    for (const size_t index : {1, 3}) {
      const ByteVector mask = members(files[index + 1]).at(0).contents;
      const ByteVector salt = pattern(salt_size);
      const ByteVector mac = PlainCipher(mask, OID_DEFAULT_CIPHER_SET).mac(salt);
      files[index] = der(0x30, parse(files[index]).at(0).contents + FURTHER);
      files[index + 1] = der(0x30, der(4, mask) + der(4, salt) + der(4, mac) + FURTHER);
    }
    save(files);
  }

  const ByteVector FURTHER = from_hex("02 01 2a");
};

TEST_P(Format, TheFilesDecodeToTheKeysWithoutTheContainerCode) {
  for (const std::string typed : {"", "pin", "a password of several blocks"}) {
    password = typed;
    {
      OpenContainer box(CRYPT_NEWKEYSET);
      ASSERT_TRUE(box.store_key(EXCHANGE, 'A', OTHER_SETS, CRYPT_EXPORTABLE));
      ASSERT_TRUE(box.store_key(SIGNATURE, 'B', {"1.2.643.2.2.32.3", OTHER_SETS.hash, OTHER_SETS.cipher}));
      ASSERT_TRUE(box.store_certificate(EXCHANGE, "one") && box.store_certificate(SIGNATURE, "two"));
    }
    const std::vector<ByteVector> files = load();
    ASSERT_EQ(files.size(), 5u);

    for (const size_t index : {1, 3}) {
      const std::vector<Element> primary = members(files[index]);
      const std::vector<Element> masks = members(files[index + 1]);
      const PlainCipher by_mask(masks.at(0).contents, OTHER_SETS.cipher);
      const ByteVector salt = masks.at(1).contents;
      EXPECT_EQ(subtract_password(by_mask.decrypt(primary.at(0).contents), typed, OTHER_SETS.hash),
                test_key('A'));
      EXPECT_EQ(files[index], der(0x30, der(4, primary[0].contents) + der(4, by_mask.mac(test_key('A')))));
      EXPECT_EQ(files[index + 1], der(0x30, der(4, by_mask.key) + der(4, salt) + der(4, by_mask.mac(salt))));
      EXPECT_EQ(salt.size(), 16u);
    }
    EXPECT_NE(files[2], files[4]);

    const PlainCipher by_first(test_key('A'), OTHER_SETS.cipher);
    const ByteVector wrapped =
        parse(parse(members(files[0]).at(0).contents).at(typed.empty() ? 3 : 4).contents)[0].contents;
    EXPECT_EQ(by_first.decrypt(wrapped), test_key('B'));
    const ByteVector check = PlainCipher(INTEGRITY_KEY, OTHER_SETS.cipher).mac(to_vector(text_bytes(typed)));
    const auto key_info = [](const char* flags, const char* sets) {
      return from_hex(flags) + der(0xA0, from_hex("0606 2a8503020214") + der(0x30, from_hex(sets)));
    };
    EXPECT_EQ(
        to_hex(files[0]),
        to_hex(header_file(
            from_hex("1603 626f78") + from_hex(typed.empty() ? "0302 0640" : "0302 06c0") +
            der(0x30, key_info("0302 05a0", "0607 2a850302022004 0607 2a850302021e00 8007 2a850302021f02")) +
            (typed.empty() ? ByteVector() : der(0x82, check)) +
            der(0xA3, der(4, wrapped) + der(4, by_first.mac(test_key('B')))) +
            der(0xA4, key_info("0301 00", "0607 2a850302022003 0607 2a850302021e01")) +
            from_hex("8503 6f6e65 8603 74776f"))));
    ASSERT_TRUE(OpenContainer(CRYPT_DELETEKEYSET));
  }
}

// A salt that its MAC no longer matches makes the first copy unusable: the second is read, and both written.
TEST_P(Format, EveryOpeningMasksTheKeyAnewAndLeavesTheHeader) {
  for (const bool salt_damaged : {false, true}) {
    make_full_container();
    std::vector<ByteVector> before = load();
    if (salt_damaged) {
      const std::vector<Element> masks = members(before[2]);
      ByteVector salt = masks.at(1).contents;
      salt.back() ^= 1;
      before[2] = der(0x30, der(4, masks[0].contents) + der(4, salt) + der(4, masks[2].contents));
      save(before);
    }
    EXPECT_EQ(OpenContainer().contents(), FULL);
    const std::vector<ByteVector> after = load();
    std::vector<bool> changed;
    for (size_t i = 0; i < before.size(); ++i) changed.push_back(before[i] != after.at(i));
    const bool both = salt_damaged || streamed();
    EXPECT_THAT(changed, ElementsAre(false, true, true, both, both)) << salt_damaged;
    ASSERT_TRUE(OpenContainer(CRYPT_DELETEKEYSET));
  }
}

TEST_P(Format, OtherWritersSaltsAndFurtherElementsAreReadAndCarriedAlong) {
  // A salt longer than the generator's state is written back at its length, any other at 16 bytes.
  const std::pair<size_t, size_t> salt_sizes[] = {{12, 16}, {20, 16}, {44, 16}, {45, 45}, {50, 50}};
  for (const auto& [salt_size, written_size] : salt_sizes) {
    make_full_container();
    rewrite_copies(salt_size);
    std::vector<ByteVector> files = load();
    files[0] = header_file(members(files[0]).at(0).contents + FURTHER);
    files[1][1] = 0x03;  // the first copy no longer tells its length
    save(files);

    ASSERT_TRUE(OpenContainer().store_certificate(EXCHANGE, "b")) << salt_size;
    EXPECT_EQ(OpenContainer().contents(), "signature A 32.2 'a', exchange B 32.2 'b', over 30.1 31.1");
    files = load();
    EXPECT_EQ(parse(members(files[0]).at(0).contents).back().tag, 0x02);
    EXPECT_EQ(members(files[1]).back().tag, 0x02);
    EXPECT_EQ(members(files[2]).back().tag, 0x02);
    const ByteVector salt = members(files[2]).at(1).contents;
    ByteVector expected = pattern(salt_size);
    expected.resize(written_size);
    EXPECT_EQ(to_hex(Bytes(salt).subspan(12)), to_hex(Bytes(expected).subspan(12))) << salt_size;
    ASSERT_TRUE(OpenContainer(CRYPT_DELETEKEYSET));
  }

  make_full_container();
  rewrite_copies(11);
  EXPECT_EQ(OpenContainer().error(), ERROR_INVALID_MEDIA);
}

TEST_P(Format, AHeaderWithTheRightMacIsStillChecked) {
  make_full_container();
  std::vector<ByteVector> files = load();
  const std::string sound = to_hex(members(files[0]).at(0).contents);
  const std::pair<const char*, const char*> edits[] = {
      {"1603626f78", "1603626f79"},          // another container's name
      {"03020520a0", "03020500a0"},          // two signature keys
      {"2a850302021e01", "2a850302021e09"},  // no such hash set
      {"2a850302021e01", "2a850302021f01"},  // a cipher set for it
      {"03020640", "03020440"},              // sound: the same flags with trailing zero bits
  };
  for (const auto& [from, to] : edits) {
    std::string edited = sound;
    ASSERT_NE(edited.find(from), edited.npos) << from;
    files[0] = header_file(from_hex(edited.replace(edited.find(from), std::strlen(from), to)));
    save(files);
    EXPECT_EQ(OpenContainer().contents(), to == edits[4].second ? FULL : error_contents(ERROR_INVALID_MEDIA))
        << to;
  }

  // Nor is the container deleted by a header that names another one, or none where the carrier has no name.
  for (const char* name : {"1603626f79", "1600"}) {
    std::string edited = sound;
    files[0] =
        header_file(from_hex(edited.replace(edited.find(edits[0].first), std::strlen(edits[0].first), name)));
    save(files);
    EXPECT_FALSE(OpenContainer(CRYPT_DELETEKEYSET)) << name;
    EXPECT_EQ(load(), files) << name;
  }
}

// No MAC covers a header's outer SEQUENCE or its further elements. A file that ends before the length that
// its SEQUENCE tells is read no further, even where any bytes would do, as in an OCTET STRING; and an element
// of another class is no SEQUENCE. The header of a container without keys is the whole of a streamed one.
TEST_P(Format, AHeaderCutShortOrOfAnotherClassIsDamaged) {
  ASSERT_TRUE(OpenContainer(CRYPT_NEWKEYSET));
  const ContainerFiles files = media.files();
  ASSERT_EQ(files.size(), 1u);
  const ByteVector sound = der(0x30, parse(files.begin()->second).at(0).contents + from_hex("0404 01020304"));
  save({sound});
  EXPECT_EQ(OpenContainer().contents(), "over 30.1 31.1");

  std::vector<ByteVector> damaged = {to_vector(Bytes(sound).first(sound.size() - 1))};
  for (const uint8_t identifier : {0x70, 0xB0}) {  // [APPLICATION 16] and [16], both constructed
    damaged.push_back(sound);
    damaged.back()[0] = identifier;
  }
  for (const ByteVector& header : damaged) {
    save({header});
    EXPECT_EQ(OpenContainer().contents(), error_contents(ERROR_INVALID_MEDIA)) << to_hex(header);
  }
}

TEST_P(Format, AnInstallationMayHaveAnIntegrityKeyOfItsOwn) {
  {
    const ScratchKey settings(HKEY_LOCAL_MACHINE, CONTAINER_SETTINGS_KEY);
    const auto restart_with = [&](const ByteVector& key) {
      RegSetValueExA(settings.get(), INTEGRITY_KEY_VALUE, 0, REG_BINARY, key.data(), key.size());
      return restart_carrier_module();
    };
    EXPECT_FALSE(restart_with(pattern(31)));
    EXPECT_FALSE(restart_with(pattern(33)));

    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation) && restart_with(pattern(32)));
    HANDLE still_impersonating = nullptr;
    EXPECT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &still_impersonating));
    CloseHandle(still_impersonating);
    RevertToSelf();
    make_full_container();
    EXPECT_EQ(load()[0], header_file(members(load()[0]).at(0).contents, pattern(32)));
  }

  ASSERT_TRUE(restart_carrier_module());
  const ContainerFiles files = media.files();
  EXPECT_EQ(OpenContainer().error(), ERROR_INVALID_MEDIA);
  EXPECT_EQ(OpenContainer(CRYPT_NEWKEYSET).error(), static_cast<DWORD>(NTE_EXISTS));
  EXPECT_EQ(media.files(), files);
}

ON_BOTH_CARRIERS(Format);

}  // namespace
