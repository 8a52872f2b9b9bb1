/*
 * Provides global memory handles through a process-wide table of zero-filled heap blocks. The
 * mutex guards the table, not the bytes: GlobalLock hands out a raw pointer that is good until
 * GlobalFree, and no lock count is kept.
 */
#include "vld/globalmem.h"

#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct Block {
    std::unique_ptr<BYTE[]> bytes;
    std::size_t size = 0;
};

struct Table {
    std::mutex lock;
    std::unordered_map<HGLOBAL, Block> blocks;
    HGLOBAL next = 1;
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, std::size_t bytes) {
    Block b;
    // A block of 0 bytes still has a handle, as on the original platform.
    b.bytes.reset(new (std::nothrow) BYTE[bytes ? bytes : 1]());
    if (!b.bytes) return 0;
    b.size = bytes;
    Table& t = table();
    std::lock_guard guard(t.lock);
    // Handle 0 means failure. This cap leaves at least one nonzero handle unused, so the search
    // below comes to an end even after next wraps.
    if (t.blocks.size() >= 0xFFFFFFFEu) return 0;
    while (t.next == 0 || t.blocks.count(t.next)) ++t.next;
    const HGLOBAL h = t.next++;
    t.blocks.emplace(h, std::move(b));
    return h;
}

void* GlobalLock(HGLOBAL block) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    const auto it = t.blocks.find(block);
    return it == t.blocks.end() ? nullptr : it->second.bytes.get();
}

BOOL GlobalUnlock(HGLOBAL block) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    return t.blocks.count(block) ? TRUE : FALSE;
}

std::size_t GlobalSize(HGLOBAL block) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    const auto it = t.blocks.find(block);
    return it == t.blocks.end() ? 0 : it->second.size;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    // Success is 0; an unknown or already freed handle is handed back.
    return t.blocks.erase(block) ? 0 : block;
}
