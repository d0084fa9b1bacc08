#pragma once
// A chained hash map from texts to values. A map starts with 5 buckets and
// doubles when it holds more entries than buckets; new entries go to the
// head of their chain, and growth re-links the nodes bucket by bucket, so
// the listing order follows from the insertion history.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/containers/errors.h"
#include "base/strings/string.h"

namespace base::data {

// XXH32 of the key's bytes with seed 19.
uint32_t hash_key(const string_t& key);

template <class V>
class hash_map_t {
 public:
  static constexpr uint32_t initial_buckets = 5;

  struct entry_t {
    template <class K, class U>
    entry_t(K&& k, U&& v) : key(std::forward<K>(k)), value(std::forward<U>(v)) {}
    const string_t key;
    V value;

   private:
    friend class hash_map_t;
    entry_t* next_ = nullptr;
  };

 private:
  template <bool is_const>
  class basic_iterator_t {
    using map_ptr_t = std::conditional_t<is_const, const hash_map_t*, hash_map_t*>;
    using entry_ref_t = std::conditional_t<is_const, const entry_t&, entry_t&>;

   public:
    basic_iterator_t() = default;
    entry_ref_t operator*() const { return *entry_; }
    auto* operator->() const { return &**this; }
    basic_iterator_t& operator++() {
      entry_ = entry_->next_;
      if (!entry_) seek_from(bucket_ + 1);
      return *this;
    }
    friend bool operator==(const basic_iterator_t& a, const basic_iterator_t& b) {
      return a.entry_ == b.entry_;
    }

   private:
    friend class hash_map_t;
    basic_iterator_t(map_ptr_t map, uint32_t bucket) : map_(map) { seek_from(bucket); }
    void seek_from(uint32_t bucket) {
      for (bucket_ = bucket; bucket_ < map_->bucket_count_; ++bucket_) {
        if ((entry_ = map_->buckets_[bucket_])) return;
      }
      entry_ = nullptr;
    }

    map_ptr_t map_ = nullptr;
    uint32_t bucket_ = 0;
    entry_t* entry_ = nullptr;
  };

 public:
  using iterator = basic_iterator_t<false>;
  using const_iterator = basic_iterator_t<true>;

  hash_map_t() { reserve(initial_buckets); }
  // A copy re-inserts the source's entries in its listing order.
  hash_map_t(const hash_map_t& other) { copy_from(other); }
  hash_map_t(hash_map_t&& other) noexcept { swap(other); }
  ~hash_map_t() { clear(); }

  hash_map_t& operator=(const hash_map_t& other) {
    if (this != &other) {
      clear();
      copy_from(other);
    }
    return *this;
  }
  hash_map_t& operator=(hash_map_t&& other) noexcept {
    if (this != &other) {
      clear();
      swap(other);
    }
    return *this;
  }
  void swap(hash_map_t& other) noexcept {
    std::swap(bucket_count_, other.bucket_count_);
    std::swap(size_, other.size_);
    std::swap(buckets_, other.buckets_);
  }

  uint32_t size() const { return size_; }
  uint32_t count() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint32_t bucket_count() const { return bucket_count_; }

  // Copies the value into `out`; false (out untouched) when absent.
  bool get(const string_t& key, V& out) const {
    const entry_t* entry = lookup(key);
    if (!entry) return false;
    out = entry->value;
    return true;
  }
  V* find(const string_t& key) {
    entry_t* entry = lookup(key);
    return entry ? &entry->value : nullptr;
  }
  const V* find(const string_t& key) const {
    const entry_t* entry = lookup(key);
    return entry ? &entry->value : nullptr;
  }
  bool contains(const string_t& key) const { return lookup(key) != nullptr; }

  // Assigns the value of an existing key, or inserts the pair.
  V& set(const string_t& key, const V& value) {
    if (entry_t* entry = lookup(key)) {
      entry->value = value;
      return entry->value;
    }
    return add(key, value)->value;
  }
  // The moving form exchanges the old value into `value`.
  V& set(const string_t& key, V&& value) {
    if (entry_t* entry = lookup(key)) {
      using std::swap;
      swap(entry->value, value);
      return entry->value;
    }
    return add(key, std::move(value))->value;
  }

  // False, and nothing changes, when the key is present.
  bool insert(const string_t& key, const V& value) {
    if (lookup(key)) return false;
    add(key, value);
    return true;
  }
  bool insert(const string_t& key, V&& value) {
    if (lookup(key)) return false;
    add(key, std::move(value));
    return true;
  }

  // The bucket array never shrinks.
  bool erase(const string_t& key) {
    if (!bucket_count_) return false;
    entry_t** slot = &buckets_[hash_key(key) % bucket_count_];
    for (; *slot; slot = &(*slot)->next_) {
      if (same_key((*slot)->key, key)) {
        entry_t* victim = *slot;
        *slot = victim->next_;
        delete victim;
        --size_;
        return true;
      }
    }
    return false;
  }

  // Grows to n buckets (never shrinks), re-linking every node.
  void reserve(uint32_t n) {
    if (n <= bucket_count_) return;
    auto** fresh = new entry_t*[n]();
    for (uint32_t b = 0; b < bucket_count_; ++b) {
      entry_t* entry = buckets_[b];
      while (entry) {
        entry_t* following = entry->next_;
        entry_t*& head = fresh[hash_key(entry->key) % n];
        entry->next_ = head;
        head = entry;
        entry = following;
      }
    }
    delete[] buckets_;
    buckets_ = fresh;
    bucket_count_ = n;
  }

  // Frees every entry and the bucket array (bucket count 0).
  void clear() {
    for (uint32_t b = 0; b < bucket_count_; ++b) {
      entry_t* entry = buckets_[b];
      while (entry) {
        entry_t* following = entry->next_;
        delete entry;
        entry = following;
      }
    }
    delete[] buckets_;
    buckets_ = nullptr;
    bucket_count_ = 0;
    size_ = 0;
  }

  // Buckets in order, each chain from its head.
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(); }

 private:
  static bool same_key(const string_t& a, const string_t& b) {
    return a.length() == b.length() && std::memcmp(a.c_str(), b.c_str(), a.length()) == 0;
  }

  entry_t* lookup(const string_t& key) const {
    if (!bucket_count_) return nullptr;
    for (entry_t* entry = buckets_[hash_key(key) % bucket_count_]; entry; entry = entry->next_) {
      if (same_key(entry->key, key)) return entry;
    }
    return nullptr;
  }

  // Adds a pair whose key is absent, then grows at load factor 1.
  template <class U>
  entry_t* add(const string_t& key, U&& value) {
    // A cleared or moved-from map starts over like a new one.
    if (!bucket_count_) reserve(initial_buckets);
    auto* entry = new entry_t(key, std::forward<U>(value));
    entry_t*& head = buckets_[hash_key(key) % bucket_count_];
    entry->next_ = head;
    head = entry;
    ++size_;
    if (bucket_count_ < size_) {
      uint64_t grown = uint64_t{bucket_count_} * 2;
      if (grown < size_) grown = size_;
      reserve(static_cast<uint32_t>(grown < UINT32_MAX ? grown : UINT32_MAX));
    }
    return entry;
  }

  void copy_from(const hash_map_t& other) {
    reserve(other.size_ > 1 ? other.size_ : 1);
    for (const entry_t& entry : other) add(entry.key, entry.value);
  }

  uint32_t bucket_count_ = 0;
  uint32_t size_ = 0;
  entry_t** buckets_ = nullptr;
};

}  // namespace base::data
