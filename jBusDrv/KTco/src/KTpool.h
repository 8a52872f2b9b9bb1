#pragma once
// Memory of the circuit objects and of their buffers. A CKTco takes what it creates from its
// own pool, a bump allocator whose chunks are kept for the next circuit; objects made by
// callers come from the heap. Every block carries a 16-byte head naming its pool (none: the
// heap), so that one free serves both and objects keep their ordinary delete.
#include <cstddef>
#include <cstdint>

namespace ktco {

class Pool {
public:
    Pool() = default;
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A block of size bytes, 16-aligned; none when memory runs out.
    void* Allocate(std::size_t size) noexcept;

private:
    friend void Free(void* p) noexcept;
    struct Chunk {
        Chunk* next;
        std::size_t size;  // bytes after this head
    };
    void Release(void* head, std::size_t size) noexcept;
    bool NextChunk(std::size_t need) noexcept;
    static char* Data(Chunk* c) { return reinterpret_cast<char*>(c) + kChunkHead; }

    static constexpr std::size_t kChunkHead = 16;
    static constexpr std::size_t kFirstChunk = std::size_t(1) << 16;
    Chunk* m_first = nullptr;
    Chunk* m_current = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    std::size_t m_live = 0;
};

// size bytes from the pool, or from the heap when there is none; none when memory runs out.
void* Allocate(std::size_t size, Pool* pool) noexcept;
// Frees a block from Allocate; a null pointer is ignored.
void Free(void* p) noexcept;

}  // namespace ktco
