// Frames from a streaming card, read as a library user does: the first card is opened, a few
// frames are collected and each channel's sample is printed. On this build the card is the
// simulated one, which sends its own frames (8 channels of 32-bit samples, 1000 frames a
// second). Only the installed header is used:
//
//   c++ -std=c++20 stream_frames.cpp $(pkg-config --cflags --libs VQ8eStreaming) -o stream_frames
//
//   stream_frames [FRAMES]      reads FRAMES frames (1 to 1000, default 4)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "VQ8eStreaming.h"
#include "vld/program_start.h"

namespace {

constexpr int kMaxFrames = 1000;
constexpr int kShownChannels = 8;

int usage(std::FILE* to, int code) {
    std::fprintf(to,
                 "usage: stream_frames [FRAMES]\n"
                 "Reads FRAMES frames (1 to %d, default 4) from the first streaming card and prints\n"
                 "each channel's sample (the first %d channels) in hexadecimal.\n",
                 kMaxFrames, kShownChannels);
    return code;
}

// A sample as the card sent it: little-endian, `size` bytes.
std::uint64_t sampleAt(const unsigned char* p, int size) {
    std::uint64_t v = 0;
    for (int b = size - 1; b >= 0; --b) v = v << 8 | p[b];
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    int frames = 4;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return usage(stdout, 0);
    if (argc > 2) return usage(stderr, 2);
    if (argc == 2) {
        char* end = nullptr;
        const long n = std::strtol(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || n < 1 || n > kMaxFrames) return usage(stderr, 2);
        frames = static_cast<int>(n);
    }

    std::printf("Streaming cards: %d (library revision %s)\n", VQ8e::cardCount(), revisionString());
    VQ8e* card = VQ8e::connectToCard(0);
    if (!card) {
        std::fprintf(stderr, "stream_frames: no streaming card could be opened\n");
        return 1;
    }
    if (!card->startCollecting(false)) {
        std::fprintf(stderr, "stream_frames: collection did not start\n");
        VQ8e::releaseCard(card);
        return 1;
    }
    // The frames arrive on the library's threads. waitForDataReady would wait for good on a card
    // that sends nothing, so the count is polled against a deadline instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (card->samplesReady(nullptr) < static_cast<std::uint64_t>(frames) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    card->stopCollecting();   // the frames collected stay buffered
    const std::uint64_t ready = card->samplesReady(nullptr);
    if (ready < static_cast<std::uint64_t>(frames)) {
        std::fprintf(stderr, "stream_frames: %llu of %d frames arrived within 5 s\n",
                     static_cast<unsigned long long>(ready), frames);
        VQ8e::releaseCard(card);
        return 1;
    }

    const int channels = card->numChannels(), size = card->dataSampleSize();
    std::printf("%d channels of %d-byte samples, %d block(s) per frame\n", channels, size, card->numBlocks());
    // readBlock puts the channels apart: channel c of frame i at (c * frames + i) * size.
    std::vector<unsigned char> block(static_cast<std::size_t>(channels) * static_cast<std::size_t>(size) *
                                     static_cast<std::size_t>(frames));
    const int got = card->readBlock(block.data(), frames);
    for (int i = 0; i < got; ++i) {
        std::printf("frame %d:", i);
        for (int c = 0; c < channels && c < kShownChannels; ++c) {
            const std::size_t at = (static_cast<std::size_t>(c) * static_cast<std::size_t>(frames) + static_cast<std::size_t>(i)) *
                                   static_cast<std::size_t>(size);
            std::printf(" %0*llx", size * 2, static_cast<unsigned long long>(sampleAt(block.data() + at, size)));
        }
        std::printf(channels > kShownChannels ? " ...\n" : "\n");
    }
    card->flushBufferedData(-1, true);
    VQ8e::releaseCard(card);
    std::printf("Frames read: %d\n", got);
    return got == frames ? 0 : 1;
}
