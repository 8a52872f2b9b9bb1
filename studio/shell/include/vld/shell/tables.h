#pragma once
// The tables every part of the studio shares: the processor names of the two device families
// and the macro file filter.
#include <array>
#include <span>
#include <string_view>

namespace vld::shell {

// Index i names the processor of bit i of a sheet's processor mask.
inline constexpr std::array<const char*, 5> kMainAuxProcessorNames = {"Main", "Aux-1", "Aux-2", "Aux-3", "Aux-4"};
inline constexpr std::array<const char*, 8> kDspProcessorNames = {"DSP-1", "DSP-2", "DSP-3", "DSP-4",
                                                                  "DSP-5", "DSP-6", "DSP-7", "DSP-8"};
inline constexpr const char* kMacroFileFilter = "TAvix Macro Files (*.khm)|*.khm;|All Files (*.*) |*.*|";

// The names of a device family: eight for the multi-processor family, else five.
inline std::span<const char* const> ProcessorNames(bool eightProcessors) {
    if (eightProcessors) return kDspProcessorNames;
    return kMainAuxProcessorNames;
}

// The mask bit of processor index i (0 for an index outside the mask's eight processors).
inline constexpr unsigned ProcessorBit(int index) { return index >= 0 && index < 8 ? 1u << index : 0u; }

}  // namespace vld::shell
