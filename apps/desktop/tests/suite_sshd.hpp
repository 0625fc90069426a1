#pragma once
// One OpenSSH sshd for a whole suite of command tests: started before the
// suite's first test, stopped after its last. Null without root or sshd; the
// fixture's SetUp then skips.

#include "support/sshd.hpp"

namespace kelo_test {

template <class Fixture>
class WithSuiteSshd : public Fixture {
protected:
    static void SetUpTestSuite() { sshd_ = kelo_ssh_test::Sshd::start().release(); }
    static void TearDownTestSuite() {
        delete sshd_;
        sshd_ = nullptr;
    }

    static inline kelo_ssh_test::Sshd* sshd_ = nullptr;
};

}  // namespace kelo_test
