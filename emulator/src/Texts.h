/*
 * Holds the message strings as inline constants, so every file that includes them shares one
 * definition. fft_test.cpp compares through these names, while flat_test.cpp spells several of the
 * texts out again, so an edit here also has to be made there.
 */
#pragma once
// The emulator's error texts. Scripts compare them, so they stay exactly as the card's
// software wrote them.
namespace nuv::text {

inline constexpr const char* kPrimaryRegistered = "Primary application already registered with this device.";
inline constexpr const char* kNoPrimary = "Unable to get primary registration with device.";
inline constexpr const char* kCommunication = "Communication error.";
inline constexpr const char* kIllegalCode = "Illegal command code reveived.";
inline constexpr const char* kPlayRecord = "The NUV emulator does not support Play/Record calls.";
inline constexpr const char* kComplexFft = "The NUV emulator does not support Cfft/Cift/Seperate calls.";
// Covers both transfer directions, a negative count and a range that starts inside a buffer but
// ends past it.
inline constexpr const char* kBadTransfer = "Device address or count outside the device memory.";

inline constexpr const char* kTooManyBuffers = "Too many buffers are pushed to stack.";
inline constexpr const char* kStackOverflow = "Stack overflow trying to push buffer.";
// Shares its first seven characters with the next text, so a caller with an 8-byte buffer can't
// tell the two apart.
inline constexpr const char* kTooFewPushed = "Too few pushed buffers for this operation.";
inline constexpr const char* kTooFewStacked = "Too few stacked buffers for operation specified.";
inline constexpr const char* kNeedPair = "Must have Complex Buffer Pair (CBP) pushed for this operation.";
// Command 86 answers lengths 0, 1, 6 and 12 with this, command 87 a pair of three values each.
inline constexpr const char* kNeedRadix2 = "Must have radix two buffer pushed for this operation.";
inline constexpr const char* kStackMemory = "Trouble allocating stack memory.";
inline constexpr const char* kValueIndex = "Index specified is out of range.";
inline constexpr const char* kCoefSize = "Coef size mismatch.";
inline constexpr const char* kFirHistory = "Coef buffer length must match history buffer length.";
inline constexpr const char* kHistorySize = "History buffer size mismatch.";
inline constexpr const char* kBufferSize = "Buffer size mismatch.";

inline constexpr const char* kDamaAlloc = "Unable to allocate new DAMA buffer";
inline constexpr const char* kDamaFull = "No more DAMA buffers can be allocated.";
// ID 0 is refused with this text, which outlives a stop and restart of the device.
inline constexpr const char* kDamaId = "DAMA ID specified is out of range.";
inline constexpr const char* kIndexInCall = "Index out of range in call.";

}  // namespace nuv::text
