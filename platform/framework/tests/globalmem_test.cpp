#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "vld/globalmem.h"

// Blocks are zeroed, keep their size and bytes until freed, and a freed or unknown handle
// names nothing: it reads as size 0, locks to null and frees as a failure.
TEST(GlobalMemory, BlocksLiveFromAllocToFree) {
    const std::size_t sizes[] = {0, 1, 156, 65536};
    std::set<HGLOBAL> handles;
    for (std::size_t size : sizes) {
        const HGLOBAL h = GlobalAlloc(GHND, size);
        ASSERT_NE(h, 0u) << size;
        EXPECT_TRUE(handles.insert(h).second) << "each block its own handle";
        EXPECT_EQ(GlobalSize(h), size);
        auto* p = static_cast<BYTE*>(GlobalLock(h));
        ASSERT_NE(p, nullptr) << size;
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << size << " at " << i;
        if (size) std::memset(p, 0xA5, size);
        EXPECT_TRUE(GlobalUnlock(h));
        if (size) {
            EXPECT_EQ(static_cast<BYTE*>(GlobalLock(h))[size - 1], 0xA5);
        }
    }
    for (HGLOBAL h : handles) {
        EXPECT_EQ(GlobalFree(h), 0u);
        EXPECT_EQ(GlobalSize(h), 0u);
        EXPECT_EQ(GlobalLock(h), nullptr);
        EXPECT_FALSE(GlobalUnlock(h));
        EXPECT_EQ(GlobalFree(h), h) << "a second free fails";
    }
    // A new block does not take a freed block's handle.
    const HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_EQ(handles.count(next), 0u);
    GlobalFree(next);
    EXPECT_EQ(GlobalSize(0), 0u);
    EXPECT_EQ(GlobalLock(0), nullptr);
}
