#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kv2 {

/// A few items by name. It has no lock: it belongs to whoever holds the event or buffer that carries it.
class Bundle {
public:
    /// The base of every object that a bundle can carry.
    struct Storable {
        virtual ~Storable();
    };
    using Item = std::variant<int32_t, std::string, std::shared_ptr<Storable>>;

    /// False, and nothing stored, when the key is taken.
    bool emplace(std::string_view key, Item item);
    void erase(std::string_view key);
    void clear() { mItems.clear(); }

    // Each answers nothing when the key is missing or holds another type.
    std::optional<int32_t> getInt(std::string_view key) const { return get<int32_t>(key); }
    std::optional<std::string> getString(std::string_view key) const { return get<std::string>(key); }
    template <class T>
    std::shared_ptr<T> getStorable(std::string_view key) const {
        return std::dynamic_pointer_cast<T>(get<std::shared_ptr<Storable>>(key).value_or(nullptr));
    }

private:
    const Item* find(std::string_view key) const;

    template <class T>
    std::optional<T> get(std::string_view key) const {
        const T* value = std::get_if<T>(find(key));
        return value != nullptr ? std::optional<T>(*value) : std::nullopt;
    }

    std::vector<std::pair<std::string, Item>> mItems;
};

}  // namespace kv2
