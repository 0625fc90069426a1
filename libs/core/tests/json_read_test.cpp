/*
 * Checks the readers of auth methods and saved secrets against texts they must accept or refuse.
 * Accepted texts are compared by the value they give; refused ones need only fail, and for auth
 * methods also carry a message that is not empty. Two results are written back to text, which
 * shows that members a variant ignores do not survive the round trip.
 */
#include <gtest/gtest.h>

#include "kelo/core/json.hpp"

using namespace kelo_core;

TEST(AuthMethodReader, AcceptsAndNormalises) {
    struct Case {
        const char* text;
        AuthMethod want;
    };
    // A key needs no member but "kind", and its empty path stays an empty string, distinct from an
    // absent one. The nested object repeats "a" without effect because only top-level names are
    // watched.
    const Case cases[] = {
        {R"({"kind":"password"})", AuthPassword{}},
        {R"({"kind":"agent","x":1})", AuthAgent{}},
        {R"({"kind":"password","path":"/x"})", AuthPassword{}},
        {R"({"kind":"key"})", AuthKey{}},
        {R"({"kind":"key","path":null,"keyId":"k"})", AuthKey{std::nullopt, "k"}},
        {R"( {"path":"a","kind":"key","other":[1,2]} )", AuthKey{"a", std::nullopt}},
        {R"({"kind":"key","path":""})", AuthKey{"", std::nullopt}},
        {R"({"kind":"agent","kind2":"x","nested":{"a":1,"a":2}})", AuthAgent{}},
        // A password or agent method ignores its other members, even repeated ones.
        {R"({"kind":"password","path":"a","path":"b","keyId":1,"keyId":2})", AuthPassword{}},
        {R"({"x":1,"x":2,"kind":"agent"})", AuthAgent{}},
        {R"({"kind":"key","label":1,"label":2,"path":"p"})", AuthKey{"p", std::nullopt}},
    };
    for (const auto& c : cases) {
        auto got = parse_auth_method(c.text);
        // Ends the test at the first refused text, since *got below needs a value. The streamed
        // got.error() is evaluated only on failure, when there is an error to read.
        ASSERT_TRUE(got) << c.text << ": " << got.error().full();
        EXPECT_EQ(*got, c.want) << c.text;
    }
    // Members that were absent in the input come back as explicit nulls.
    EXPECT_EQ(write(*parse_auth_method(R"({"kind":"key"})")), R"({"kind":"key","path":null,"keyId":null})");
    EXPECT_EQ(write(*parse_auth_method(R"({"kind":"password","path":"/x"})")), R"({"kind":"password"})");
}

TEST(AuthMethodReader, Rejects) {
    // Variant names must match exactly, including case. A repeated "path" is refused even when it
    // stands before "kind", because repeats are judged after the whole text is parsed, and a
    // repeated "keyId" is refused even when its second value is null. Anything after the object
    // makes the parse itself fail.
    const char* cases[] = {
        R"({"kind":"Password"})",
        R"({"kind":"pass"})",
        R"({"path":"/x"})",
        R"({"kind":3})",
        R"({"kind":null})",
        R"("password")",
        "null",
        "3",
        R"(["password"])",
        R"({"kind":"key","path":7})",
        R"({"kind":"key","keyId":true})",
        R"({"kind":"key","path":"a","path":"b"})",
        R"({"kind":"password","kind":"password"})",
        // A repeated "kind" fails also after another repeated member.
        R"({"x":1,"x":2,"kind":"agent","kind":"agent"})",
        R"({"path":"a","path":"b","kind":"key"})",
        R"({"kind":"key","keyId":"a","keyId":null})",
        R"({"kind":"password"} x)",
        R"({"kind":"password"}{})",
        "",
        "{",
    };
    for (const char* text : cases) {
        auto got = parse_auth_method(text);
        EXPECT_FALSE(got) << text;
        // error() may be read only when no value is held, and EXPECT_FALSE does not leave the
        // loop.
        if (!got) {
            EXPECT_FALSE(got.error().display().empty());
        }
    }
}

TEST(AuthMethodReader, ReadsFromValue) {
    // The parentheses around the expected value keep the comma inside its braces from splitting
    // the macro's arguments.
    EXPECT_EQ(*read_auth_method(nlohmann::json::parse(R"({"kind":"key","keyId":"k"})")), (AuthMethod{AuthKey{std::nullopt, "k"}}));
    // A bare string is refused even though "key" is a variant name: the method has to be an
    // object.
    EXPECT_FALSE(read_auth_method(nlohmann::json("key")));
}

TEST(SavedSecretsReader, Cases) {
    struct Case {
        const char* text;
        // std::nullopt marks a text that must be refused.
        std::optional<SavedSecrets> want;
    };
    // All three flags are required and must be real booleans, so 1 is refused; order and unknown
    // members do not matter. In the row that repeats both "x" and "passphrase", only the latter
    // causes the refusal. An array is refused although it holds three booleans.
    const Case cases[] = {
        {R"({"password":true,"privateKey":false,"passphrase":false})", SavedSecrets{true, false, false}},
        {R"({"password":true,"privateKey":false,"passphrase":false,"label":"x"})", SavedSecrets{true, false, false}},
        {R"( {"passphrase":true,"privateKey":true,"password":false} )", SavedSecrets{false, true, true}},
        {R"({"password":true})", std::nullopt},
        {"{}", std::nullopt},
        {R"({"password":1,"privateKey":false,"passphrase":false})", std::nullopt},
        {R"({"password":true,"privateKey":false,"passphrase":false,"password":false})", std::nullopt},
        {R"({"x":1,"x":2,"password":true,"privateKey":false,"passphrase":false,"passphrase":true})", std::nullopt},
        {R"([true,false,false])", std::nullopt},
        {R"({"password":true,"privateKey":false,"passphrase":false} 1)", std::nullopt},
        {"nonsense", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_saved_secrets(c.text);
        if (c.want) {
            // Must hold before *got is read on the next line, so it asserts instead of expecting.
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, *c.want) << c.text;
        } else {
            EXPECT_FALSE(got) << c.text;
        }
    }
}
