// DPAPI in the user's scope with the caller's entropy.
//
// Under Wine: CryptProtectData keeps the user-scope key in the Wine prefix rather than in the
// user's credentials, so "another account cannot unprotect" is not shown here; entropy binding
// and the integrity of the encrypted data are. Wine also ignores damage to the blob's header
// (provider and algorithm fields), which Windows refuses; so only the tail is damaged here.
#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "platform/secret_protection.h"

namespace qv::platform {
namespace {

TEST(DpapiSecretProtector, SealsAndUnsealsWithTheSameEntropy) {
    const auto protector = make_secret_protector();
    ASSERT_NE(dynamic_cast<const DpapiSecretProtector*>(protector.get()), nullptr);
    const std::string secret("pairing \x00\xff secret", 18);
    for (const std::string& entropy : {std::string("Quorvane pairing"), std::string()}) {
        SCOPED_TRACE(entropy);
        const std::string blob = protector->protect(secret, entropy);
        EXPECT_EQ(blob.find("pairing"), std::string::npos) << "the blob holds the secret in the clear";
        EXPECT_EQ(protector->unprotect(blob, entropy), secret);
    }
    EXPECT_EQ(protector->unprotect(protector->protect("", "e"), "e"), "");
}

TEST(DpapiSecretProtector, RefusesAWrongEntropyAndADamagedBlob) {
    const DpapiSecretProtector protector;
    const std::string blob = protector.protect("the secret", "right entropy");
    EXPECT_THROW(protector.unprotect(blob, "wrong entropy"), OsError);
    EXPECT_THROW(protector.unprotect(blob, ""), OsError);

    // Any flipped byte of the tail (the encrypted data and its MAC), and a byte cut off the end.
    ASSERT_GT(blob.size(), 48u);
    std::string flipped;
    for (std::size_t i = blob.size() - 48; i < blob.size(); ++i) {
        SCOPED_TRACE(i);
        flipped = blob;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
        EXPECT_THROW(protector.unprotect(flipped, "right entropy"), OsError);
    }
    EXPECT_THROW(protector.unprotect(blob.substr(0, blob.size() - 1), "right entropy"), OsError);
    EXPECT_THROW(protector.unprotect("not a blob", "right entropy"), OsError);

    try {
        protector.unprotect(flipped, "right entropy");
    } catch (const OsError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Windows error ", 0), 0u) << error.what();
    }
}

}  // namespace
}  // namespace qv::platform
