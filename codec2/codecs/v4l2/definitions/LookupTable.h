#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace kv2 {

template <class Key, class Value>
struct LookupRow {
    Key key;
    Value value;
};

/// A short constant table that can be read in both directions. Where several rows match, the first one wins.
template <class Key, class Value, size_t kSize>
struct LookupTable {
    using Row = LookupRow<Key, Value>;

    std::array<Row, kSize> rows;

    constexpr std::optional<Value> find(const Key& key) const {
        for (const Row& row : rows) {
            if (row.key == key) return row.value;
        }
        return std::nullopt;
    }

    constexpr std::optional<Key> findKey(const Value& value) const {
        for (const Row& row : rows) {
            if (row.value == value) return row.key;
        }
        return std::nullopt;
    }
};

template <class Key, class Value, size_t kSize>
constexpr LookupTable<Key, Value, kSize> makeTable(const LookupRow<Key, Value> (&rows)[kSize]) {
    return {std::to_array(rows)};
}

/// A table of printable names.
template <class Key, size_t kSize>
constexpr auto makeNames(const LookupRow<Key, const char*> (&rows)[kSize]) {
    return makeTable(rows);
}

}  // namespace kv2
