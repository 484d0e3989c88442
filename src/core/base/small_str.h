#pragma once
// SmallStr: a text that may be null, kept in the record itself when it has at most 15 bytes
// and as a shared Str otherwise. Event keys are short and unique to their event, so a scan's
// millions of keys then cost no allocation of their own.

#include "core/base/str.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace Tarrow::Core {

class SmallStr {
public:
    SmallStr() noexcept = default;        // null
    SmallStr(std::nullptr_t) noexcept {}  // null
    SmallStr(std::string_view s) { Set(s); }
    SmallStr(const std::string& s) { Set(s); }
    SmallStr(const char* s) {
        if (s) Set(s);
    }
    SmallStr(const Str& s) {
        if (s.IsNull()) return;
        if (s.size() <= kRoom) {
            Set(s.View());
        } else {
            new (bytes_) Str(s);
            bytes_[kRoom] = kShared;
        }
    }
    SmallStr(const SmallStr& o) { CopyFrom(o); }
    SmallStr(SmallStr&& o) noexcept {
        std::memcpy(bytes_, o.bytes_, sizeof bytes_);  // a shared Str moves as its pointer
        o.bytes_[kRoom] = kNull;
    }
    SmallStr& operator=(const SmallStr& o) {
        if (this != &o) {
            Release();
            CopyFrom(o);
        }
        return *this;
    }
    SmallStr& operator=(SmallStr&& o) noexcept {
        if (this != &o) {
            Release();
            std::memcpy(bytes_, o.bytes_, sizeof bytes_);
            o.bytes_[kRoom] = kNull;
        }
        return *this;
    }
    ~SmallStr() { Release(); }

    bool IsNull() const noexcept { return bytes_[kRoom] == kNull; }
    bool HasValue() const noexcept { return !IsNull(); }
    explicit operator bool() const noexcept { return !IsNull(); }

    // A null text reads as empty.
    std::string_view View() const noexcept {
        const unsigned char tag = bytes_[kRoom];
        if (tag == kNull) return {};
        if (tag == kShared) return Shared().View();
        return std::string_view(reinterpret_cast<const char*>(bytes_), tag);
    }
    operator std::string_view() const noexcept { return View(); }
    std::string String() const { return std::string(View()); }
    std::optional<std::string> Opt() const {
        return IsNull() ? std::nullopt : std::optional<std::string>(String());
    }
    size_t size() const noexcept { return View().size(); }
    bool empty() const noexcept { return View().empty(); }

    // Null equals only null; otherwise the texts compare by their bytes.
    friend bool operator==(const SmallStr& a, const SmallStr& b) noexcept {
        if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
        return a.View() == b.View();
    }
    friend bool operator==(const SmallStr& a, std::string_view b) noexcept {
        return !a.IsNull() && a.View() == b;
    }
    friend bool operator==(const SmallStr& a, const std::string& b) noexcept {
        return !a.IsNull() && a.View() == b;
    }
    friend bool operator==(const SmallStr& a, const char* b) noexcept {
        return b ? a == std::string_view(b) : a.IsNull();
    }

private:
    static constexpr size_t kRoom = 15;
    static constexpr unsigned char kNull = 0xFE, kShared = 0xFF;

    void Set(std::string_view s) {
        if (s.size() <= kRoom) {
            std::memcpy(bytes_, s.data(), s.size());
            bytes_[kRoom] = static_cast<unsigned char>(s.size());
        } else {
            new (bytes_) Str(s);
            bytes_[kRoom] = kShared;
        }
    }
    void CopyFrom(const SmallStr& o) {
        if (o.bytes_[kRoom] == kShared) {
            new (bytes_) Str(o.Shared());
            bytes_[kRoom] = kShared;
        } else {
            std::memcpy(bytes_, o.bytes_, sizeof bytes_);
        }
    }
    void Release() noexcept {
        if (bytes_[kRoom] == kShared) std::launder(reinterpret_cast<Str*>(bytes_))->~Str();
        bytes_[kRoom] = kNull;
    }
    const Str& Shared() const noexcept { return *std::launder(reinterpret_cast<const Str*>(bytes_)); }

    alignas(Str) unsigned char bytes_[kRoom + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kNull};
};
static_assert(sizeof(SmallStr) == 16);

}  // namespace Tarrow::Core
