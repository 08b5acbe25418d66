#include "core/self_test_answers.h"

#include "core/self_test_data.h"

constexpr SelfTestAnswers SELFTEST_ANSWERS_HASH_TEST = {
    stored<hex_bytes("471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208")>,
    stored<hex_bytes("b1c466d37519b82e8319819ff32595e047a28cb6f83eff1c6916a815a637fffa")>,
};

constexpr SelfTestAnswers SELFTEST_ANSWERS_HASH_1 = {
    stored<hex_bytes("c3730c5cbccacf915ac292676f21e8bd4ef75331d9405e5f1a61dc3130a65011")>,
    stored<hex_bytes("2cefc2f7b7bdc514e18ea57fa74ff357e7fa17d652c75f69cb1be7893ede48eb")>,
};

constexpr SelfTestAnswers SELFTEST_ANSWERS_SIGN_TEST = {
    stored<hex_bytes("16122b877f6601b5fff57dd32d36bd35837b999f035ebe6261fb10c0f5e39416"
                     "39ce6a2c1152e0f229b00e2694df74aef650fe328bd8e436e278e18bbacbcb03")>,
    stored<hex_bytes("a5bc8dfc7f0f51d98dd7da48b5d0d8b72757d9a993fa1b6c26541d3ad2b93309"
                     "22f65ac809e17788d7618474a4cc1052b9808c7c11968868f08cf09a71b36c18")>,
};

constexpr SelfTestAnswers SELFTEST_ANSWERS_SIGN_1 = {
    stored<hex_bytes("4f4675da17d8b546c1415eb1bde6356a139921cd4d9fa69cda8ff81f54bebe08"
                     "3124ba2fdc440ae8125d615959d9421112e23d917fe05242ba9c833fab809e2c")>,
    stored<hex_bytes("fc5b53e17e155e664c4607be727303037b35f49476de6f5a5acc9dff96aad7c7"
                     "1109a755aa438e58905f33d44e1dacb1054de93fd71fa43c61b31230ec8a8093"
                     "d24f9acb620d7d8bc3c4194d15d641ab86f70b3fcd30bba88c50f00c4f0aeda0"
                     "533bdffcba4d489307705d1549121b0dcd828086185a72988b05f7ce24fe3860")>,
};
