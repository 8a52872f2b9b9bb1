// The memories a circuit's tables and files may fill: the size of the data ('D') or program
// ('P') memory that a component's memory port addresses, as adding the component to a chain
// makes it from the component's first parameter words. The client allocates by it and the
// circuit compiler checks what a table holds against it, so the two cannot differ.
#pragma once

#include <cstdint>

namespace vld::jdrvc {

// key: the component's type word (its flags' low 16 bits); P: its parameter words (at least
// two). Returns false when the component has no memory of that kind behind a port.
inline bool FedMemoryWords(int key, char space, const int* P, std::uint32_t& words) {
    const auto U = [P](int k) { return static_cast<std::uint32_t>(P[k]); };
    switch (space == 'P' ? key : -key) {
    case 0x1032: words = 5 * U(0); return true;  // IIR cascade: five coefficients a section
    case 0x1033: words = U(0) + 1; return true;  // FIR filter: a coefficient a tap and one
    case 0x1035: words = 2 * U(0) + 2; return true;
    case 0x1057: words = U(1); return true;
    case -0x1057: words = U(0); return true;
    // The channel map of a multi-channel hop: its channel count raised to even.
    case 0x111D: words = U(0) + (U(0) & 1); return true;
    case 0x111E: words = U(0); return true;
    default: return false;
    }
}

}  // namespace vld::jdrvc
