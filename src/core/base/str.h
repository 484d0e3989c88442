/*
 * Each Str points at a heap node that holds a reference count and a length, with the characters
 * right behind them; a null pointer stands for the null text. Building from a text makes a node
 * with a count of one, copying raises the count, moving takes over the pointer, and destruction or
 * assignment lowers it until the last holder frees the node. An empty text still gets a node,
 * which is what tells it apart from null.
 */
#pragma once
// Str: an immutable, shared UTF-8 text of one pointer's size that may also be null.
// A scan makes millions of events whose hosts, paths, addresses and times repeat; sharing
// one copy of each keeps a large scan's result small. Copies only touch a reference count.

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Tarrow::Core {

class Str {
public:
    Str() noexcept = default;                   // null
    Str(std::nullptr_t) noexcept {}             // null
    Str(std::string_view s) : node_(Make(s)) {}
    Str(const std::string& s) : node_(Make(s)) {}
    Str(const char* s) : node_(s ? Make(s) : nullptr) {}
    Str(const std::optional<std::string>& s) : node_(s ? Make(*s) : nullptr) {}

    Str(const Str& o) noexcept : node_(o.node_) { Ref(); }
    Str(Str&& o) noexcept : node_(o.node_) { o.node_ = nullptr; }
    Str& operator=(const Str& o) noexcept {
        // Comparing nodes covers self-assignment as well as two handles to one node. When the
        // nodes differ, releasing the old one first is fine, because the other handle keeps its
        // own node alive.
        if (node_ != o.node_) {
            if (node_) Unref();
            node_ = o.node_;
            Ref();
        }
        return *this;
    }
    Str& operator=(Str&& o) noexcept {
        if (this != &o) {
            if (node_) Unref();
            node_ = o.node_;
            o.node_ = nullptr;
        }
        return *this;
    }
    ~Str() {
        if (node_) Unref();
    }

    bool IsNull() const noexcept { return node_ == nullptr; }
    bool HasValue() const noexcept { return node_ != nullptr; }
    explicit operator bool() const noexcept { return node_ != nullptr; }

    // A null text reads as empty.
    std::string_view View() const noexcept {
        return node_ ? std::string_view(node_->Chars(), node_->size) : std::string_view();
    }
    operator std::string_view() const noexcept { return View(); }
    std::string String() const { return std::string(View()); }
    std::optional<std::string> Opt() const {
        return node_ ? std::optional<std::string>(String()) : std::nullopt;
    }
    size_t size() const noexcept { return node_ ? node_->size : 0; }
    bool empty() const noexcept { return size() == 0; }

    // Null equals only null; otherwise the texts compare by their bytes.
    friend bool operator==(const Str& a, const Str& b) noexcept {
        // Handles that share a node, or are both null, are equal without reading a byte.
        if (a.node_ == b.node_) return true;
        if (!a.node_ || !b.node_) return false;
        return a.View() == b.View();
    }
    friend bool operator==(const Str& a, std::string_view b) noexcept { return a.node_ && a.View() == b; }
    friend bool operator==(const Str& a, const std::string& b) noexcept { return a.node_ && a.View() == b; }
    friend bool operator==(const Str& a, const char* b) noexcept {
        return b ? a == std::string_view(b) : a.IsNull();
    }
    // Orders by the bytes of the text alone, so null sorts in the same place as an empty text.
    friend std::strong_ordering operator<=>(const Str& a, const Str& b) noexcept {
        return a.View() <=> b.View();
    }

private:
    struct Node {
        std::atomic<uint32_t> refs;
        uint32_t size;
        // The first byte past the header, where Make writes the characters and the closing zero.
        char* Chars() noexcept { return reinterpret_cast<char*>(this + 1); }
    };
    static Node* Make(std::string_view s);
    void Ref() const noexcept {
        // Relaxed order is enough, because the handle being copied already keeps the node alive;
        // only the release in Unref has to synchronise.
        if (node_) node_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void Unref() noexcept;

    Node* node_ = nullptr;
};

// Lets a container whose equality is also transparent look up a Str key by a plain text without
// building a node. The overloads all hash the bytes, so one text gives one hash in whichever form
// it comes.
struct StrHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    size_t operator()(const std::string& s) const noexcept { return std::hash<std::string_view>{}(s); }
    size_t operator()(const char* s) const noexcept { return std::hash<std::string_view>{}(s); }
    size_t operator()(const Str& s) const noexcept { return std::hash<std::string_view>{}(s.View()); }
};

}  // namespace Tarrow::Core

// Hashes the content and not the pointer, as equal texts may live in different nodes.
template <>
struct std::hash<Tarrow::Core::Str> {
    size_t operator()(const Tarrow::Core::Str& s) const noexcept { return std::hash<std::string_view>{}(s.View()); }
};
