// The pool of the circuit objects.
#include "KTpool.h"

#include <new>

#include "KTco.h"

namespace ktco {

namespace {

struct Head {
    Pool* pool;
    std::size_t size;  // the whole block, head included (pool blocks)
};
static_assert(sizeof(Head) == 16);

constexpr std::size_t RoundUp(std::size_t n) { return (n + 15) & ~std::size_t(15); }

}  // namespace

Pool::~Pool() {
    // A block still alive would be left without memory under it: the chunks are then kept.
    if (m_live) return;
    for (Chunk* c = m_first; c;) {
        Chunk* next = c->next;
        ::operator delete(c);
        c = next;
    }
}

bool Pool::NextChunk(std::size_t need) noexcept {
    // Chunks kept from an earlier circuit are used again in order.
    while (m_current && m_current->next) {
        m_current = m_current->next;
        m_next = Data(m_current);
        m_end = m_next + m_current->size;
        if (std::size_t(m_end - m_next) >= need) return true;
    }
    std::size_t size = m_current ? m_current->size * 2 : kFirstChunk;
    if (size < need) size = RoundUp(need);
    auto* chunk = static_cast<Chunk*>(::operator new(kChunkHead + size, std::nothrow));
    if (!chunk) return false;
    chunk->next = nullptr;
    chunk->size = size;
    if (m_current)
        m_current->next = chunk;
    else
        m_first = chunk;
    m_current = chunk;
    m_next = Data(chunk);
    m_end = m_next + size;
    return true;
}

void* Pool::Allocate(std::size_t size) noexcept {
    if (size > (std::size_t(1) << 40)) return nullptr;
    const std::size_t need = sizeof(Head) + RoundUp(size);
    if (std::size_t(m_end - m_next) < need && !NextChunk(need)) return nullptr;
    auto* head = reinterpret_cast<Head*>(m_next);
    head->pool = this;
    head->size = need;
    m_next += need;
    ++m_live;
    return head + 1;
}

void Pool::Release(void* head, std::size_t size) noexcept {
    // The last block handed out gives its room back, so that an object made and dropped at
    // once (a refused name, a macro tag without its host) costs nothing.
    auto* h = static_cast<char*>(head);
    if (h + size == m_next && h >= Data(m_current)) m_next = h;
    if (--m_live == 0 && m_first) {
        // Nothing lives: the next circuit starts at the first chunk again.
        m_current = m_first;
        m_next = Data(m_first);
        m_end = m_next + m_first->size;
    }
}

void* Allocate(std::size_t size, Pool* pool) noexcept {
    if (pool) return pool->Allocate(size);
    if (size > (std::size_t(1) << 40)) return nullptr;
    auto* head = static_cast<Head*>(::operator new(sizeof(Head) + size, std::nothrow));
    if (!head) return nullptr;
    head->pool = nullptr;
    head->size = 0;
    return head + 1;
}

void Free(void* p) noexcept {
    if (!p) return;
    Head* head = static_cast<Head*>(p) - 1;
    if (head->pool)
        head->pool->Release(head, head->size);
    else
        ::operator delete(head);
}

}  // namespace ktco

void ktco::BlockDelete::operator()(void* p) const noexcept { Free(p); }

void* KTobject::operator new(std::size_t size) {
    void* p = ktco::Allocate(size, nullptr);
    if (!p) throw std::bad_alloc();
    return p;
}

void* KTobject::operator new(std::size_t size, ktco::Pool& pool) noexcept { return pool.Allocate(size); }

void KTobject::operator delete(void* p) noexcept { ktco::Free(p); }

void KTobject::operator delete(void* p, ktco::Pool&) noexcept { ktco::Free(p); }
