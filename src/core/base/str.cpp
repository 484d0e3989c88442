/*
 * Allocates and frees the shared nodes behind Str.
 */
#include "core/base/str.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace Tarrow::Core {

Str::Node* Str::Make(std::string_view s) {
    if (s.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("text too long");
    // Header, characters and a closing zero share one block, so one free releases them all.
    void* raw = std::malloc(sizeof(Node) + s.size() + 1);
    if (!raw) throw std::bad_alloc();
    Node* node = new (raw) Node{{1}, static_cast<uint32_t>(s.size())};
    if (!s.empty()) std::memcpy(node->Chars(), s.data(), s.size());
    node->Chars()[s.size()] = '\0';
    return node;
}

void Str::Unref() noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
    if (node_ && node_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        node_->~Node();
        std::free(node_);
    }
    node_ = nullptr;
}

}  // namespace Tarrow::Core
