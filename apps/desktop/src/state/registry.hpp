#pragma once
// A map of live things behind its own mutex, held for one map operation and
// never across a wait.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelo_desktop_lib {

template <class V>
class Registry {
public:
    // Inserts or replaces; the replaced value is handed back so that the
    // caller drops it outside the lock.
    std::optional<V> insert(std::string key, V value) {
        std::lock_guard lock(mutex_);
        std::optional<V> old;
        if (auto it = map_.find(key); it != map_.end()) old = std::move(it->second);
        map_.insert_or_assign(std::move(key), std::move(value));
        return old;
    }

    std::optional<V> take(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = map_.find(key);
        if (it == map_.end()) return std::nullopt;
        V value = std::move(it->second);
        map_.erase(it);
        return value;
    }

    // Takes the value only when `pred` holds for it.
    std::optional<V> take_if(const std::string& key, const std::function<bool(const V&)>& pred) {
        std::lock_guard lock(mutex_);
        auto it = map_.find(key);
        if (it == map_.end() || !pred(it->second)) return std::nullopt;
        V value = std::move(it->second);
        map_.erase(it);
        return value;
    }

    bool contains(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return map_.contains(key);
    }

    // Runs fn on the value under the lock; false when there is none.
    bool with(const std::string& key, const std::function<void(V&)>& fn) {
        std::lock_guard lock(mutex_);
        auto it = map_.find(key);
        if (it == map_.end()) return false;
        fn(it->second);
        return true;
    }

    std::vector<std::string> keys() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        out.reserve(map_.size());
        for (const auto& [k, v] : map_) out.push_back(k);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, V> map_;
};

}  // namespace kelo_desktop_lib
