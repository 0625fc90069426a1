// Run with a session bus address that leads nowhere: no Secret Service can
// be reached, and every operation fails while building its entry.

#include <gtest/gtest.h>

#include "kelo/store/secrets.hpp"

using namespace kelo_store::secrets;

TEST(SecretsUnreachable, EveryOperationFailsOpeningTheKeyring) {
    const SecretOwner owner = SecretOwner::Host{"h"};
    const kelo_core::Error errors[] = {
        entry(owner, SecretKind::Password).error(),
        get(owner, SecretKind::Password).error(),
        set(owner, SecretKind::PrivateKey, "secret").error(),
        delete_(owner, SecretKind::Passphrase).error(),
        delete_all(owner).error(),
    };
    for (const auto& e : errors) {
        ASSERT_EQ(e.chain().size(), 2u) << e.full();
        EXPECT_EQ(e.chain()[0], "abriendo el llavero del sistema");
        EXPECT_FALSE(e.chain()[1].empty());
    }
}
