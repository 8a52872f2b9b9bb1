#pragma once
// VQ8eStreaming: continuous multi-channel sample data from VQ8e PCI streaming cards.
//
// Calling order: cardCount (optional), connectToCard, startCollecting, then repeatedly
// waitForDataReady or samplesReady, readBlock or readChannel for the frames reported,
// flushBufferedData for the frames consumed; at the end stopCollecting and releaseCard.
// Faults are reported as texts on the standard output; no call throws.
#include <cstdint>

#include "vld/export.h"

class VQ8e_internal;

class VLD_EXPORT VQ8e {
public:
    // Streaming cards on the PCI bus.
    static int cardCount();
    // Opens the n-th streaming card (0 = first); null when there is none or it cannot be opened.
    static VQ8e* connectToCard(unsigned int n);
    // Stops collection, frees every buffered frame, closes the card and deletes the handle.
    static void releaseCard(VQ8e* card);

    // Opens DMA channel 0, starts the parser and then the reader. False while already collecting.
    bool startCollecting(bool detectStops);
    // Stops the reader and the parser; buffered frames stay. Waiters in waitForDataReady return 0.
    void stopCollecting();
    // Drops the n oldest frames (all for -1); freeMemory false keeps their memory for later frames.
    void flushBufferedData(int n, bool freeMemory);
    int getLastError();
    // Buffered frames once there are any; 0 once a stream stop has been detected (with stop
    // detection), when collection ends or the card is released. ms bounds each single wait.
    std::uint64_t waitForDataReady(int ms);
    std::uint64_t samplesReady(bool* stopped);
    // The current frame format; 0 until a block has passed its checks.
    int numChannels();
    int numBlocks();
    int dataSampleSize();
    // Channel's sample of up to n oldest frames, one after the other; -3 (last error 3) for a
    // channel that does not exist.
    int readChannel(int channel, void* buffer, int n);
    // All channels of up to n oldest frames: channel c of frame i at (c * n + i) * dataSampleSize.
    int readBlock(void* buffer, int n);

    VQ8e(const VQ8e&) = default;
    VQ8e& operator=(const VQ8e&) = default;

private:
    explicit VQ8e(VQ8e_internal* card) : m_card(card) {}
    ~VQ8e() = default;
    VQ8e_internal* m_card;
};

// The same operations as plain functions, the handle first.
VLD_EXTERN_C int cardCount();
VLD_EXTERN_C VQ8e* connectToCard(unsigned int n);
VLD_EXTERN_C void releaseCard(VQ8e* card);
VLD_EXTERN_C bool startCollecting(VQ8e* card, bool detectStops);
VLD_EXTERN_C void stopCollecting(VQ8e* card);
VLD_EXTERN_C void flushBufferedData(VQ8e* card, int n, bool freeMemory);
VLD_EXTERN_C int getLastError(VQ8e* card);
VLD_EXTERN_C std::uint64_t waitForDataReady(VQ8e* card, int ms);
VLD_EXTERN_C std::uint64_t samplesReady(VQ8e* card, bool* stopped);
VLD_EXTERN_C int numChannels(VQ8e* card);
VLD_EXTERN_C int numBlocks(VQ8e* card);
VLD_EXTERN_C int dataSampleSize(VQ8e* card);
VLD_EXTERN_C int readChannel(VQ8e* card, int channel, void* buffer, int n);
VLD_EXTERN_C int readBlock(VQ8e* card, void* buffer, int n);
// "23714"
VLD_EXTERN_C const char* revisionString();
