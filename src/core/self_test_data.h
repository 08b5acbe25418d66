// What the self-tests compute on, and expect. The expected values come from a model written apart from this
// code.
#pragma once

#include "core/cipher_mac.h"
#include "support/hex_literal.h"

using TestKeyShare = std::array<uint8_t, GOST_KEY_SIZE>;

// Gives a constant a place in memory, so that a span can refer to it.
template <auto Value>
inline constexpr auto stored = Value;

// What the test parameter set makes of one plaintext under one key.
struct CipherCase {
  TestKeyShare key_value;
  CipherBlock iv;
  Bytes plaintext;
  Bytes ecb;
  Bytes counter;
  Bytes cfb;
  CipherMac mac;
};

// The mask share of every test key.
inline constexpr TestKeyShare TEST_KEY_MASK =
    hex_bytes("b077025543ba2b1ca16343a8b0ac4c3b13f7da005833abd35dea61c215da9e7c");

inline constexpr auto SHORT_PLAINTEXT = hex_bytes("2c819b375c8a5a033bb28f505698cc44");
inline constexpr auto SHORT_PLAINTEXT_MASK = hex_bytes("fae69335f41b49357d36890184893bef");

inline constexpr auto LONG_PLAINTEXT = [] {
  std::array<uint8_t, 256> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}();
inline constexpr auto LONG_ECB = hex_bytes(
    "4a67c2f82c943ee3d1e4455dd491905d697ee5d2e53af876681e0dada3218b4e4b31083b2a9a4129d38fca43fdaf17c7"
    "e53b3264a067ab33992ed0cd6dec70ec5fc836ebdf4e6edcd71100fac709b8a0a8b9a6dd252e0154aa848c8026d4bdea"
    "ce1f3b4b0b05e5628e21c8321110593dc967da4fe2d16f9a572381d6d0d7318fb4b14326a07a2ec5201559fb53edfced"
    "ca929ebb6829beb153b653e37d7c4c9ce2dd15feba2c86831be78b4330ad01d474c34073be53a86d48606437a5b7d253"
    "aa01155faf4ed1e648a60d7fbe40205252cf430b34f471cfc084b596f289927ef5e9ec0c50564fe740a4c02f25d1320d"
    "d68beba32ec4a48862c6d2194be8d325");
inline constexpr auto LONG_COUNTER = hex_bytes(
    "1d1a625112bf48f2934cd61a73762ef8dfbc1625e5776b956f55c438d0ed28751fdf6a7fb90d63daf9dece659b2a99b5"
    "aa7655b54c7efc91eb66fcc63d32e2763a876b07d44d656c0920d8c0b4a26356739bc398f13d86d09b40009049f1fa5d"
    "67a118a7765c8527c908aac31514a477fc505b59d8895b19b3b44ab62e2e72a6f055e4e6494fe9e831c6fdae366aa8d0"
    "0788f59aafc924d3a13d826d3699b8bcf3465f3553c9f9652ba169dd0d6b51a26a769da53e80680b8ce613e6ed62b0b7"
    "cbef4b8fad9fb449f3bf3d461b98deb84b3649cb45f2682434c298e5140207aeb4d8439c69f98603fa88b0f8d50d8dbe"
    "756671321e44d5af111d7c33a655637a");
inline constexpr auto LONG_CFB = hex_bytes(
    "40488734100ba28fdf466047b2566ebfd701c63002d450e452b79beaa82cabe84b88c9a9970f8008d3e18048afc4aaf5"
    "ee390e2cbcfbdcc4fe380af5fbb4ae7b956897b10b78d0d612c2272ad083d781568ab30624ca0143eb8c7c0f73b82614"
    "991178176556c03b88c5681d0695c3c09c6584f860b388723a5d57fcd4bc583c46a0e2f01082b9849d6cc5ad4c09d95b"
    "312f753ef81e001380b6207415261ee42b6187a6a65cf4245b233ccb09c6d1d919e88f2d64ceb4755a3f65922840cdab"
    "9ff1b3860a5a1bbf4233e80af6e86d90cba390e73a25994d4183be8d9874ae37738124af1c1196d79e2abd79f494e366"
    "25666ff71eaaf5e7587845dc173f570c");

// Five keys on the short plaintext, and the fifth again on the long one.
inline constexpr CipherCase CIPHER_CASES[] = {
    {
        .key_value = hex_bytes("9a386c9d5728c1e6d23ccad5f1ec4b2ab3f91b24e7f84ab33f8162e506c2dda6"),
        .iv = hex_bytes("33852cf9a143c4e5"),
        .plaintext = SHORT_PLAINTEXT,
        .ecb = stored<hex_bytes("ef7eb0e7b953e49fcc0766272e73f5de")>,
        .counter = stored<hex_bytes("740c18d7f79b8284ada53007ff7d1544")>,
        .cfb = stored<hex_bytes("374a284272773692815e989757f4d9e5")>,
        .mac = hex_bytes("c986ea93"),
    },
    {
        .key_value = hex_bytes("c8601440e8ed9ddd2bd2b667d5ca47ffdf06021908110d5d6fb1f48252f9d07e"),
        .iv = hex_bytes("33852cf9a143c4e5"),
        .plaintext = SHORT_PLAINTEXT,
        .ecb = stored<hex_bytes("6b6c218e53ec84d016a3d4ebf6b99272")>,
        .counter = stored<hex_bytes("03bdcd84c31031ee3099d4a5ce08da64")>,
        .cfb = stored<hex_bytes("615d40539935ff0613e24ced44cdb658")>,
        .mac = hex_bytes("71f0d739"),
    },
    {
        .key_value = hex_bytes("1196cb32a212c8407d9928bfe215469c2b4da91b4fe022e11b634319dddba587"),
        .iv = hex_bytes("33852cf9a143c4e5"),
        .plaintext = SHORT_PLAINTEXT,
        .ecb = stored<hex_bytes("e245cb9be09d69b37c92ab3ad6f74e35")>,
        .counter = stored<hex_bytes("422412466c42b833a4df3a5c4b136ce6")>,
        .cfb = stored<hex_bytes("e54188842dac37a464ea98c28057fc40")>,
        .mac = hex_bytes("95569623"),
    },
    {
        .key_value = hex_bytes("42515c9287ad5eb374d70c54574d6181550bfa5e4a518baf4ec583ba543de7e8"),
        .iv = hex_bytes("33852cf9a143c4e5"),
        .plaintext = SHORT_PLAINTEXT,
        .ecb = stored<hex_bytes("2190a5acafb0d237bf858720d14f6ce7")>,
        .counter = stored<hex_bytes("0c600871027d1fb7794f2442dbde60b8")>,
        .cfb = stored<hex_bytes("9f2f64d2e0e67dfdae47bc521ffdce53")>,
        .mac = hex_bytes("8ea0a051"),
    },
    {
        .key_value = hex_bytes("5cde38a1be84f3427f0722b35f32e1bc579baa5020c5a5ebcd98d78e14f2fcca"),
        .iv = hex_bytes("33852cf9a143c4e5"),
        .plaintext = SHORT_PLAINTEXT,
        .ecb = stored<hex_bytes("a0f784b72b2519126c8c7fb055cbf5ab")>,
        .counter = stored<hex_bytes("d3241e2a15b5004505916ade585f133e")>,
        .cfb = stored<hex_bytes("5fc616b0f5baf2e8131da432f082f4f0")>,
        .mac = hex_bytes("d846566b"),
    },
    {
        .key_value = hex_bytes("5cde38a1be84f3427f0722b35f32e1bc579baa5020c5a5ebcd98d78e14f2fcca"),
        .iv = hex_bytes("0b8da4599f1497c0"),
        .plaintext = LONG_PLAINTEXT,
        .ecb = LONG_ECB,
        .counter = LONG_COUNTER,
        .cfb = LONG_CFB,
        .mac = hex_bytes("12ccf4f0"),
    },
};

// Diversification with the S-box of the hash's test set: the value share before and after.
inline constexpr TestKeyShare TEST_KEK_VALUE =
    hex_bytes("e467c55e4206ec981163ee3ca4566ee3da96e60663d4a5805ed602ba25f4c3a7");
inline constexpr CipherBlock TEST_UKM = hex_bytes("9566e523f6a93f54");
inline constexpr TestKeyShare TEST_DIVERSIFIED_VALUE =
    hex_bytes("7691add3f58407d8c3ed9d7589c70233ed4386f3d0bb2480ce51edaafe93f9bf");

// GOST R 34.11-94: the standard's two examples.
inline constexpr std::string_view TEST_MESSAGE_50 = "Suppose the original message has length = 50 bytes";
inline constexpr std::string_view TEST_MESSAGE_32 = "This is message, length=32 bytes";

// GOST R 34.10-94: one private key, in clear and as a value share.
inline constexpr auto TEST_X = hex_bytes("f3d5aee360d624d04112c65512bb0a4b7fb09147ac9926613829987490224347");
inline constexpr TestKeyShare TEST_X_VALUE =
    hex_bytes("a34db138a39050ece27509fec267578692a76c4804cdd1349513fa36a5fce1c3");
inline constexpr auto TEST_K = hex_bytes("784f0be21bac5dc0b39c66c303af2226de4377dd6c39c1f6abef31319b03dd5c");
inline constexpr auto TEST_HASH_VALUE =
    hex_bytes("005c132e117f5eb2175b51366e7e7f61a28fde46c5735dabc037b220bc67f762");

// The generator's mixing function, with four words of the input and with all five.
inline constexpr auto TEST_REGISTER =
    hex_bytes("e98eb011cd495ffafaed4836f72ac485c3814c0dd23c732634617961c5e2c9fdab62fb1a80a66cb03cdfabdf");
inline constexpr auto TEST_MIX_INPUT = hex_bytes("a093512927f81972dadb855aa92dea4ff2cb1566");
inline constexpr auto TEST_MIXED_SHORT =
    hex_bytes("6c529703948886b5f07118d04a983c92d3d9ac286c0d2c27a131052a1d292963c677fbb27be8e7c7ccf9f881");
inline constexpr auto TEST_MIXED_LONG =
    hex_bytes("1efa5166c67f73ad21048f8f676a72206b0983f163d9b96b992b60fdd76e6f33d93ec4913d70fefb1639dcaf");
