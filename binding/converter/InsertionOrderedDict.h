// A map that remembers the order in which keys were first inserted.
#pragma once

#include <list>
#include <unordered_map>
#include <utility>

namespace helper {

// Lookups go through a hash map while iteration walks a list in insertion order, so each value is
// stored twice. insert is the one method that writes, and it updates all three containers
// together, which keeps their keys the same.
template <class K, class V>
class InsertionOrderedDict {
public:
    using Entry = std::pair<K, V>;

    InsertionOrderedDict() {
        values_.max_load_factor(1.0f);
        index_.max_load_factor(1.0f);
    }
    // Replaying the entries gives the copy iterators into its own list; a memberwise copy would
    // leave index_ pointing into the other object's.
    InsertionOrderedDict(const InsertionOrderedDict& other) : InsertionOrderedDict() {
        for (const Entry& e : other.entries_) insert(e.first, e.second);
    }
    InsertionOrderedDict& operator=(const InsertionOrderedDict&) = delete;
    virtual ~InsertionOrderedDict() = default;

    // Adds the entry at the end; a key already present keeps its first value.
    bool insert(const K& key, const V& value) {
        if (values_.count(key)) return false;
        values_.emplace(key, value);
        entries_.emplace_back(key, value);
        // The iterator names the entry just appended, and list iterators stay valid as more are
        // added.
        index_.emplace(key, std::prev(entries_.end()));
        return true;
    }
    bool contains(const K& key) const { return values_.count(key) != 0; }
    // A missing key throws std::out_of_range.
    const V& at(const K& key) const { return values_.at(key); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    typename std::list<Entry>::const_iterator begin() const { return entries_.begin(); }
    typename std::list<Entry>::const_iterator end() const { return entries_.end(); }

private:
    std::unordered_map<K, V> values_;
    std::list<Entry> entries_;
    std::unordered_map<K, typename std::list<Entry>::iterator> index_;
};

}  // namespace helper
