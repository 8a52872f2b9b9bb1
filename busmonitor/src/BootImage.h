#pragma once
// The boot EEPROM image of a processor device and its writer. The builder turns the segments
// of a device executable image into the exact words with their byte addresses; the writer sends
// them to a boot-programming device through the bus device client.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jbusmon {

struct Segment {
    std::string name;
    std::int32_t address = 0;          // load address in the image file
    std::vector<std::uint8_t> bytes;
};

struct BootImage {
    struct Word {
        std::uint32_t address;         // byte address in the EEPROM
        std::uint16_t value;
        bool instruction;              // the first word of an instruction
    };
    std::vector<Word> body;            // from byte address 0x100 to the closing zero words
    std::uint16_t secondBlock = 0x0100;
    int instructions = 0;
    // The header written last: 0x1234, 0x0100, the second block's address.
    std::vector<std::uint16_t> header() const { return {0x1234, 0x0100, secondBlock}; }
};

// Instructions in a segment of `size` bytes: int(size / 6 + 0.1), as images may carry padding.
int InstructionCount(std::size_t size);
// Word 0 of a segment record.
std::uint16_t RecordAddress(std::int32_t loadAddress);
// The image: "seg_vect", "seg_pmK", "seg_pmco", "seg_pmco2" from byte address 0x100, then, after
// three zero words, "seg_pmco3" and "seg_pmK32" as the second block; segments that are absent or
// empty are left out. Nullopt with *error when it holds none of the six segments or would pass byte
// address 0xFFFF (the header holds a 16-bit address).
std::optional<BootImage> BuildBootImage(const std::vector<Segment>& segments, std::string* error);

// Writing to boot-programming device n.
struct WriteStatus {
    std::string address;         // "EEAddr: %6X", every 64 instructions
    std::string timeRemaining;   // "Time remaining: %02d:%02d:%02d", every 4 instructions
    int progress = 0;            // instructions written / 16
};

class BootWriter {
public:
    // Cleared by another thread (or a nested message loop) to stop before the next instruction.
    std::atomic<bool> programming{false};
    std::function<void(const WriteStatus&)> onStatus;

    // True when the whole image was written; else *failure holds the text.
    bool Write(int n, const BootImage& image, std::string* failure);
};

}  // namespace jbusmon
