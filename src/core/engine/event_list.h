#pragma once
// EventList: the scan's lists of events. Events are stored in blocks that never move, so a
// reference to an event stays valid while more are added, and one list moves onto the end of
// another by handing over its blocks (each file's events join the scan's without a copy).

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace Tarrow::Core {

template <typename T>
class EventList {
    using Blocks = std::vector<std::vector<T>>;

public:
    template <bool Const>
    class Iter {
        using BlocksRef = std::conditional_t<Const, const Blocks, Blocks>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        Iter() = default;
        Iter(BlocksRef* blocks, size_t block, size_t at) : blocks_(blocks), block_(block), at_(at) {
            Settle();
        }
        reference operator*() const { return (*blocks_)[block_][at_]; }
        pointer operator->() const { return &(*blocks_)[block_][at_]; }
        Iter& operator++() {
            ++at_;
            Settle();
            return *this;
        }
        Iter operator++(int) {
            Iter old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iter& a, const Iter& b) {
            return a.block_ == b.block_ && a.at_ == b.at_;
        }

    private:
        void Settle() {
            while (block_ < blocks_->size() && at_ >= (*blocks_)[block_].size()) {
                ++block_;
                at_ = 0;
            }
        }
        BlocksRef* blocks_ = nullptr;
        size_t block_ = 0, at_ = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;
    using value_type = T;

    iterator begin() { return iterator(&blocks_, 0, 0); }
    iterator end() { return iterator(&blocks_, blocks_.size(), 0); }
    const_iterator begin() const { return const_iterator(&blocks_, 0, 0); }
    const_iterator end() const { return const_iterator(&blocks_, blocks_.size(), 0); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& back() { return blocks_.back().back(); }
    const T& back() const { return blocks_.back().back(); }
    T& operator[](size_t i) { return const_cast<T&>(std::as_const(*this)[i]); }
    const T& operator[](size_t i) const {
        for (const auto& b : blocks_) {
            if (i < b.size()) return b[i];
            i -= b.size();
        }
        throw std::out_of_range("no such event");
    }

    template <typename... A>
    T& emplace_back(A&&... args) {
        // A block never grows past the room it was made with, so its events never move.
        if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
            blocks_.emplace_back();
            blocks_.back().reserve(next_);
            if (next_ < kLargestBlock) next_ *= 2;
        }
        ++size_;
        return blocks_.back().emplace_back(std::forward<A>(args)...);
    }
    void push_back(const T& v) { emplace_back(v); }
    void push_back(T&& v) { emplace_back(std::move(v)); }
    void clear() {
        blocks_.clear();
        size_ = 0;
        next_ = kFirstBlock;
    }
    // Gives back the room of the last block that no event uses; its events may move, so no
    // reference taken before stays valid.
    void Trim() {
        if (!blocks_.empty()) blocks_.back().shrink_to_fit();
    }
    // Moves every event of `from` onto the end of this list; `from` is left empty.
    void Splice(EventList& from) {
        if (from.blocks_.empty()) return;
        if (blocks_.empty()) {
            std::swap(blocks_, from.blocks_);
            std::swap(next_, from.next_);
        } else {
            for (auto& b : from.blocks_) blocks_.push_back(std::move(b));
            next_ = std::max(next_, from.next_);
        }
        size_ += from.size_;
        from.clear();
    }

private:
    static constexpr size_t kFirstBlock = 16, kLargestBlock = 8192;
    Blocks blocks_;
    size_t size_ = 0;
    size_t next_ = kFirstBlock;
};

}  // namespace Tarrow::Core
