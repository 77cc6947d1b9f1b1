// The object type of the core's JSON tree (`qz::Json`, base/json.h): the members in the order
// they came, as one vector of (name, value) pairs, and from a dozen members on an index by name
// beside it, so that reading an object of n members takes about n steps instead of n * n / 2
// name comparisons. Everything else is as a vector's: iteration, printing and equality follow
// the members' order, and a pointer to a member lasts until the object next changes. Any
// thread, as a value; not synchronised.
//
// A name already present keeps its place: `emplace` and `insert` leave its value alone and
// `operator[]` returns it (the reader assigns through it, so of a name written twice the last
// value stays, in the place of the first).
#pragma once
#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// In a namespace of its own: the namespace of the object type takes part in the look-up of every
// unqualified call with a `Json` argument, which must not find base/json's readers.
namespace qz::json::obj {

// The hash of member names for the index: keyed with a secret drawn once per process (from the
// system's random source), so a document from outside cannot be made of names that all fall
// into one slot and turn every look-up into a walk. Any thread.
uint64_t hash_nome(std::string_view s) noexcept;

// The same hash under the key (k0, k1): the 64-bit keyed hash with two compression and four
// finalisation rounds of add, rotate and xor.
uint64_t hash_nome(std::string_view s, uint64_t k0, uint64_t k1) noexcept;

// A name of another type that reads as text (a string view, a literal): looked up without
// building a key. Never the key type itself, which the plain overloads take.
template <class K, class Key>
concept outro_nome = !std::is_same_v<std::remove_cvref_t<K>, Key> &&
                     std::is_convertible_v<const K&, std::string_view>;

template <class Key, class T, class IgnoredLess, class Allocator> class Mapa {
  public:
    using key_type = Key;
    using mapped_type = T;
    using value_type = std::pair<const Key, T>;
    using allocator_type = Allocator;
    using Container = std::vector<value_type, Allocator>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using reverse_iterator = typename Container::reverse_iterator;
    using const_reverse_iterator = typename Container::const_reverse_iterator;
    using size_type = typename Container::size_type;
    using difference_type = typename Container::difference_type;
    using reference = value_type&;
    using const_reference = const value_type&;
    using pointer = typename Container::pointer;
    using const_pointer = typename Container::const_pointer;
    // Names compare as text with any type that converts to a string view (no temporary key).
    using key_compare = std::equal_to<>;

    // Objects below this many members are searched member by member.
    static constexpr size_t kIndice = 12;

    Mapa() noexcept = default;
    explicit Mapa(const Allocator& a) noexcept : itens_(a) {}
    template <std::input_iterator It>
    Mapa(It first, It last, const Allocator& a = Allocator()) : itens_(a) {
        insert(first, last);
    }
    Mapa(std::initializer_list<value_type> l, const Allocator& a = Allocator()) : itens_(a) {
        insert(l.begin(), l.end());
    }
    Mapa(const Mapa&) = default;
    Mapa(Mapa&& o) noexcept : itens_(std::move(o.itens_)), slots_(std::move(o.slots_)) {
        o.itens_.clear();
        o.slots_.clear();
    }
    Mapa& operator=(const Mapa& o) {
        if (this != &o) {
            Mapa c(o);
            swap(c);
        }
        return *this;
    }
    Mapa& operator=(Mapa&& o) noexcept {
        if (this != &o) {
            Mapa c(std::move(o));
            swap(c);
        }
        return *this;
    }
    ~Mapa() = default;

    void swap(Mapa& o) noexcept {
        itens_.swap(o.itens_);
        slots_.swap(o.slots_);
    }
    friend void swap(Mapa& a, Mapa& b) noexcept { a.swap(b); }

    // ---- the vector's side ----
    iterator begin() noexcept { return itens_.begin(); }
    iterator end() noexcept { return itens_.end(); }
    const_iterator begin() const noexcept { return itens_.begin(); }
    const_iterator end() const noexcept { return itens_.end(); }
    const_iterator cbegin() const noexcept { return itens_.cbegin(); }
    const_iterator cend() const noexcept { return itens_.cend(); }
    reverse_iterator rbegin() noexcept { return itens_.rbegin(); }
    reverse_iterator rend() noexcept { return itens_.rend(); }
    const_reverse_iterator rbegin() const noexcept { return itens_.rbegin(); }
    const_reverse_iterator rend() const noexcept { return itens_.rend(); }
    const_reverse_iterator crbegin() const noexcept { return itens_.crbegin(); }
    const_reverse_iterator crend() const noexcept { return itens_.crend(); }
    bool empty() const noexcept { return itens_.empty(); }
    size_type size() const noexcept { return itens_.size(); }
    size_type max_size() const noexcept {
        return std::min<size_type>(itens_.max_size(), UINT32_MAX - 1);
    }
    allocator_type get_allocator() const noexcept { return itens_.get_allocator(); }
    void clear() noexcept {
        itens_.clear();
        slots_.clear();
    }
    void reserve(size_type n) { itens_.reserve(n); }

    friend bool operator==(const Mapa& a, const Mapa& b) { return a.itens_ == b.itens_; }
    friend auto operator<=>(const Mapa& a, const Mapa& b) { return a.itens_ <=> b.itens_; }

    // ---- look-up ----
    iterator find(const key_type& k) { return begin() + pos(std::string_view(k)); }
    const_iterator find(const key_type& k) const { return begin() + pos(std::string_view(k)); }
    template <outro_nome<Key> K> iterator find(K&& k) { return begin() + pos(std::string_view(k)); }
    template <outro_nome<Key> K> const_iterator find(K&& k) const {
        return begin() + pos(std::string_view(k));
    }
    size_type count(const key_type& k) const { return find(k) == end() ? 0 : 1; }
    template <outro_nome<Key> K> size_type count(K&& k) const {
        return find(std::forward<K>(k)) == end() ? 0 : 1;
    }
    bool contains(const key_type& k) const { return count(k) != 0; }

    T& at(const key_type& k) { return valor(find(k)); }
    const T& at(const key_type& k) const { return valor(find(k)); }
    template <outro_nome<Key> K> T& at(K&& k) { return valor(find(std::forward<K>(k))); }
    template <outro_nome<Key> K> const T& at(K&& k) const {
        return valor(find(std::forward<K>(k)));
    }

    // ---- insertion: a name already present keeps its place and its value ----
    std::pair<iterator, bool> emplace(const key_type& k, T&& v) {
        return poe(std::string_view(k), k, std::move(v));
    }
    template <outro_nome<Key> K> std::pair<iterator, bool> emplace(K&& k, T&& v) {
        const std::string_view n(k);
        return poe(n, std::forward<K>(k), std::move(v));
    }
    T& operator[](const key_type& k) { return emplace(k, T{}).first->second; }
    template <outro_nome<Key> K> T& operator[](K&& k) {
        return emplace(std::forward<K>(k), T{}).first->second;
    }
    const T& operator[](const key_type& k) const { return at(k); }
    template <outro_nome<Key> K> const T& operator[](K&& k) const { return at(std::forward<K>(k)); }
    std::pair<iterator, bool> insert(value_type&& v) {
        return poe(std::string_view(v.first), v.first, std::move(v.second));
    }
    std::pair<iterator, bool> insert(const value_type& v) {
        const size_t p = pos(std::string_view(v.first));
        if (p != itens_.size()) return {begin() + static_cast<difference_type>(p), false};
        itens_.push_back(v);
        return {indexa_ultimo(), true};
    }
    template <std::input_iterator It> void insert(It first, It last) {
        for (; first != last; ++first)
            insert(*first);
    }

    // ---- removal: the later members move up and keep their order ----
    size_type erase(const key_type& k) { return apaga(pos(std::string_view(k))); }
    template <outro_nome<Key> K> size_type erase(K&& k) { return apaga(pos(std::string_view(k))); }
    iterator erase(iterator it) { return erase(it, std::next(it)); }
    iterator erase(iterator first, iterator last) {
        if (first == last) return first;
        const difference_type de = first - itens_.begin();
        const difference_type n = last - first;
        // Names are const: each later member is built anew in the place of an earlier one.
        for (auto it = first; it + n != itens_.end(); ++it) {
            std::destroy_at(std::addressof(*it));
            std::construct_at(std::addressof(*it), std::move(*(it + n)));
        }
        for (difference_type i = 0; i < n; ++i)
            itens_.pop_back();
        reindexa();
        return itens_.begin() + de;
    }

  private:
    static uint64_t slot(uint32_t marca, size_t p) { return uint64_t{marca} << 32 | (p + 1); }
    static uint32_t marca_de(uint64_t s) { return static_cast<uint32_t>(s >> 32); }
    static size_t pos_de(uint64_t s) { return static_cast<size_t>(s & 0xffffffffu) - 1; }

    static uint32_t marca_do_nome(std::string_view k) {
        return static_cast<uint32_t>(hash_nome(k));
    }

    // The position of the member named `k`, or size() without one.
    size_t pos(std::string_view k) const {
        return slots_.empty() ? pos_lista(k) : pos_indice(k, marca_do_nome(k));
    }
    size_t pos_lista(std::string_view k) const {
        for (size_t i = 0; i < itens_.size(); ++i)
            if (std::string_view(itens_[i].first) == k) return i;
        return itens_.size();
    }
    size_t pos_indice(std::string_view k, uint32_t marca) const {
        const size_t mascara = slots_.size() - 1;
        for (size_t i = marca & mascara;; i = (i + 1) & mascara) {
            const uint64_t s = slots_[i];
            if (s == 0) return itens_.size();
            if (marca_de(s) == marca && std::string_view(itens_[pos_de(s)].first) == k)
                return pos_de(s);
        }
    }

    // The name hashed once for both the look-up and the index.
    template <class K> std::pair<iterator, bool> poe(std::string_view n, K&& k, T&& v) {
        const bool indexado = !slots_.empty();
        const uint32_t marca = indexado ? marca_do_nome(n) : 0;
        const size_t p = indexado ? pos_indice(n, marca) : pos_lista(n);
        if (p != itens_.size()) return {begin() + static_cast<difference_type>(p), false};
        itens_.emplace_back(std::forward<K>(k), std::move(v));
        return {indexa_ultimo(indexado, marca), true};
    }
    iterator indexa_ultimo() {
        const size_t p = itens_.size() - 1;
        const bool indexado = !slots_.empty();
        return indexa_ultimo(indexado,
                             indexado ? marca_do_nome(std::string_view(itens_[p].first)) : 0);
    }

    // Puts the last member into the index (building the index at its threshold, growing it
    // past half full) and returns its iterator.
    iterator indexa_ultimo(bool indexado, uint32_t marca) {
        const size_t p = itens_.size() - 1;
        if (!indexado) {
            if (itens_.size() >= kIndice) reindexa();
        } else {
            if (itens_.size() * 2 > slots_.size()) cresce();
            coloca(slot(marca, p));
        }
        return begin() + static_cast<difference_type>(p);
    }

    void coloca(uint64_t s) {
        const size_t mascara = slots_.size() - 1;
        size_t i = marca_de(s) & mascara;
        while (slots_[i] != 0)
            i = (i + 1) & mascara;
        slots_[i] = s;
    }

    // Twice the slots, the members placed again by the hash kept in their slots.
    void cresce() {
        std::vector<uint64_t> velhos(slots_.size() * 2, 0);
        velhos.swap(slots_);
        for (uint64_t s : velhos)
            if (s != 0) coloca(s);
    }

    // The index built anew from the members (none below the threshold).
    void reindexa() {
        slots_.clear();
        if (itens_.size() < kIndice) return;
        slots_.assign(std::bit_ceil(itens_.size() * 2), 0);
        for (size_t p = 0; p < itens_.size(); ++p)
            coloca(slot(marca_do_nome(std::string_view(itens_[p].first)), p));
    }

    size_type apaga(size_t p) {
        if (p == itens_.size()) return 0;
        const auto it = begin() + static_cast<difference_type>(p);
        erase(it, std::next(it));
        return 1;
    }

    T& valor(iterator it) {
        if (it == end()) throw std::out_of_range("key not found");
        return it->second;
    }
    const T& valor(const_iterator it) const {
        if (it == end()) throw std::out_of_range("key not found");
        return it->second;
    }

    Container itens_;
    // Empty below kIndice members; else a power of two of slots, at most half of them taken,
    // each 0 or (the name's 32-bit hash << 32 | position + 1), probed one after another.
    std::vector<uint64_t> slots_;
};

} // namespace qz::json::obj
