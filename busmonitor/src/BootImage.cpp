/*
 * Turns the segments of a DSP code file into the word list of a boot EEPROM and writes that list
 * to a device. BuildBootImage lays out records from address 0x100 upward, marking the first word
 * of each instruction. Write relies on those marks to time its stop checks, error checks and
 * progress reports. It sets the address once and then streams the body, so the words must stay
 * contiguous and both sides must agree on 0x100.
 */
#include "BootImage.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "jDrvc.h"
#include "vld/clock.h"

namespace jbusmon {

namespace {

// Empty segments count as absent, so a later non-empty one of the same name is still found. The
// result points into the vector.
const Segment* Find(const std::vector<Segment>& segments, const char* name) {
    for (const Segment& s : segments)
        if (s.name == name && !s.bytes.empty())
            return &s;
    return nullptr;
}

}  // namespace

// Adding 0.1 keeps a whole quotient from truncating one too low, yet is too small to round up a
// partial instruction: 17 bytes give 2.93, hence 2, and the tail is dropped.
int InstructionCount(std::size_t size) { return static_cast<int>(static_cast<double>(size) / 6.0 + 0.1); }

// Folds address bits 16 and 17 into bits 14 and 15 so that the result fits one word: 0x10005
// becomes 0x4005.
std::uint16_t RecordAddress(std::int32_t a) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(a | ((a >> 2) & static_cast<std::int32_t>(0xFFFFC000))));
}

std::optional<BootImage> BuildBootImage(const std::vector<Segment>& segments, std::string* error) {
    BootImage image;
    std::uint32_t at = 0x100;
    auto word = [&](std::uint16_t v, bool instruction = false) {
        image.body.push_back({at, v, instruction});
        at += 2;
    };
    // A record is the folded address, the instruction count plus one, a zero word, then three
    // big-endian words per instruction.
    auto record = [&](const Segment& s) {
        const int n = InstructionCount(s.bytes.size());
        word(RecordAddress(s.address));
        word(static_cast<std::uint16_t>(n + 1));
        word(0);
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* b = &s.bytes[static_cast<std::size_t>(i) * 6];
            word(static_cast<std::uint16_t>(b[0] << 8 | b[1]), true);
            word(static_cast<std::uint16_t>(b[2] << 8 | b[3]));
            word(static_cast<std::uint16_t>(b[4] << 8 | b[5]));
        }
        image.instructions += n;
    };
    bool any = false;
    for (const char* name : {"seg_vect", "seg_pmK", "seg_pmco", "seg_pmco2"})
        if (const Segment* s = Find(segments, name)) {
            record(*s);
            any = true;
        }
    if (const Segment* third = Find(segments, "seg_pmco3")) {
        // Three zero words close the first block, so the second block's start is taken only after
        // them.
        word(0), word(0), word(0);
        image.secondBlock = static_cast<std::uint16_t>(at);
        record(*third);
        if (const Segment* k32 = Find(segments, "seg_pmK32"))
            record(*k32);
        any = true;
    }
    word(0), word(0), word(0);
    if (!any) {
        if (error)
            *error = "The DSP code file holds no boot code segment.";
        return std::nullopt;
    }
    // The last byte used is at - 1, so an image ending exactly at 0xFFFF still fits. This also
    // rejects images whose secondBlock was cut to 16 bits.
    if (at - 1 > 0xFFFF) {
        if (error)
            *error = "The DSP code file is too large for the boot EEPROM.";
        return std::nullopt;
    }
    return image;
}

bool BootWriter::Write(int n, const BootImage& image, std::string* failure) {
    auto fail = [&](std::string text) {
        if (failure)
            *failure = std::move(text);
        return false;
    };
    const auto start = vld::time::clock().steadyNow();
    const int version = jBusGetDeviceVersion(32, n);
    if ((version & 0x40000000) || version < 30)
        return fail("H21K version error, or device not found.");
    // The first three words are blanked before the body and the header goes in last, so a stopped
    // or failed load does not leave a new header over a partial body.
    H21Keeaddr(n, 0);
    for (int i = 0; i < 3; ++i)
        H21Keewrite(n, 0xFFFF);
    H21Keeaddr(n, 0x100);
    int written = 0;
    WriteStatus status;
    const std::vector<BootImage::Word>& body = image.body;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // Stopping is honoured only between instructions.
        if (body[i].instruction) {
            if (!programming.load())
                return fail("Programming stopped.");
            if (getJ3errcode() != 0) {
                char text[1024] = {};
                getJ3err_s(text, sizeof text);
                return fail(std::string("Trouble loading code: ") + text);
            }
        }
        H21Keewrite(n, body[i].value);
        // After an instruction's third word: the address and the time left.
        if (i < 2 || !body[i - 2].instruction)
            continue;
        // Only a first word carries the mark, so a mark two words back means an instruction has
        // just been completed.
        ++written;
        bool report = false;
        if (written % 64 == 0) {
            char text[32];
            std::snprintf(text, sizeof text, "EEAddr: %6X", static_cast<unsigned>(body[i].address + 2));
            status.address = text;
            status.progress = written / 16;
            report = true;
        }
        if (written % 4 == 0) {
            const double elapsed = std::chrono::duration<double>(vld::time::clock().steadyNow() - start).count();
            // Scales elapsed time by the work left: 10 s for 100 of 400 instructions gives 10 * (4
            // - 1) = 30 s.
            const long left = std::lround(elapsed * (static_cast<double>(image.instructions) / written - 1.0));
            char text[48];
            std::snprintf(text, sizeof text, "Time remaining: %02d:%02d:%02d", static_cast<int>(left / 3600 % 24),
                          static_cast<int>(left / 60 % 60), static_cast<int>(left % 60));
            status.timeRemaining = text;
            report = true;
        }
        if (report && onStatus)
            onStatus(status);
    }
    H21Keeaddr(n, 0);
    for (std::uint16_t v : image.header())
        H21Keewrite(n, v);
    // Covers what follows the loop's last check: the final instruction, the closing zeros and the
    // header.
    if (getJ3errcode() != 0) {
        char text[1024] = {};
        getJ3err_s(text, sizeof text);
        return fail(std::string("Trouble loading code: ") + text);
    }
    return true;
}

}  // namespace jbusmon
