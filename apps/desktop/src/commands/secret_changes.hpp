#pragma once
// The keyring side of one command that changes secrets together with a
// record: each item's earlier secret is kept, and unless the command commits
// (its record saved), every item it touched is put back as it was.
//
// A keyring call abandoned at its time limit may still be carried out by the
// service. Putting back is sent after it on the same connection, which the
// service answers in order, and waits longer than the command did, so the
// item ends up holding its earlier secret (or none) whether or not the
// abandoned write lands: the record and the keyring agree again, as they did
// before the command.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelo/store/secrets.hpp"

namespace kelo_desktop_lib {

class SecretChanges {
public:
    SecretChanges() = default;
    SecretChanges(const SecretChanges&) = delete;
    SecretChanges& operator=(const SecretChanges&) = delete;
    ~SecretChanges();

    // Stores `secret` in the item, or deletes the item when it is empty. `had`
    // says whether the record counts a secret there: only then is the earlier
    // one read first (a failed read changes nothing).
    kelo_core::Result<void> put(const kelo_store::secrets::SecretOwner& owner, kelo_store::secrets::SecretKind kind,
                                std::string_view secret, bool had);
    // The record is saved: the changes stay.
    void commit() { touched_.clear(); }

private:
    struct Earlier {
        kelo_store::secrets::SecretOwner owner;
        kelo_store::secrets::SecretKind kind;
        std::optional<std::string> secret;
    };
    std::vector<Earlier> touched_;
};

}  // namespace kelo_desktop_lib
