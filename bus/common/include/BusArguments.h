#pragma once
// What fits the fields of the bus's packets and command words: a value outside is refused before
// anything goes out, since cut to its field it would be another command, rack, line or value.

namespace vld::bus {

// "One or more arguments out of range."
inline constexpr int kErrArgument = 0x40001002;

inline constexpr int kMaxRack = 63;

// A command code is one byte of the packet or command word.
inline bool IsCommandCode(int command) { return command >= 0 && command <= 0xFF; }

// A 16-bit value field, read as signed or as unsigned.
inline bool FitsValueWord(int value) { return value >= -0x8000 && value <= 0xFFFF; }

// Trigger line A (0) or B (1).
inline bool IsTriggerLine(int line) { return line == 0 || line == 1; }

// One of the two device positions of a rack 1-63.
inline bool IsRackPosition(int rack, int position) {
    return rack >= 1 && rack <= kMaxRack && (position == 0 || position == 1);
}

// A rack number of a rack command: 1-63, or 0 for every rack.
inline bool IsRackOrAll(int rack) { return rack >= 0 && rack <= kMaxRack; }

}  // namespace vld::bus
