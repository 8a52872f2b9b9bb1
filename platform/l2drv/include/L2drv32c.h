#pragma once
// L2drv32c: the driver library of the older bus. This stand-in answers from the simulated racks.
#include <cstddef>
#include <string>
#include <vector>

#include "vld/export.h"

// b with the array-processor flag (0x2000, as in 8193) opens array-processor device a on the
// emulator (c: time-out in ms) and returns a; without it, the older bus (always ready here).
VLD_EXTERN_C int L2init(int a, int b, int c, int d);
// Releases the array-processor device opened by L2init.
VLD_EXTERN_C int L2close(void);
VLD_EXTERN_C int YDlock(int timeout, int flags);
VLD_EXTERN_C int YDunlock(int flags);
// Answers in reply[0..3]: byte 1 0x82 marks an error reply (code in bytes 2-3), else bytes 2-3
// hold the 16-bit value, most significant byte first. Bytes the device does not answer keep
// what the caller preset.
VLD_EXTERN_C int YD1jBusCmd(int busDeviceId, int index, int command, int argument, unsigned char* reply,
                            const char* name, int replySize);
VLD_EXTERN_C int YD1device(int busDeviceId, int index);
VLD_EXTERN_C int YD1version(int busDeviceId, int index);
VLD_EXTERN_C int YD1getdevice(int rack, int position, char* name, int* index);
VLD_EXTERN_C int YD1reset(int flags, int rack);
VLD_EXTERN_C int YD1flush(int flags, int rack);

// ---- array processor: the stack commands of the device opened by L2init ----
// Each call runs at once; it returns 1 when the command was run, 0 when no device is open or
// an error is pending (the card stops at its first error until getL2err takes it).
VLD_EXTERN_C int dpush(int points);
VLD_EXTERN_C int value(float x);
VLD_EXTERN_C int fill(float start, float step);
VLD_EXTERN_C int make(int index, float x);
VLD_EXTERN_C int block(int first, int last);
VLD_EXTERN_C int noblock(void);
VLD_EXTERN_C int add(void);
VLD_EXTERN_C int mult(void);
VLD_EXTERN_C int inv(void);
VLD_EXTERN_C int scale(float x);
VLD_EXTERN_C int shift(float x);
VLD_EXTERN_C int cosine(void);
VLD_EXTERN_C int cumsum(void);
VLD_EXTERN_C int gauss(void);
VLD_EXTERN_C int flat(void);
VLD_EXTERN_C int hann(void);
VLD_EXTERN_C int qwind(float rise, float period);
VLD_EXTERN_C int rect(void);
VLD_EXTERN_C int rift(void);
VLD_EXTERN_C int alogten(void);
VLD_EXTERN_C int reverse(void);
VLD_EXTERN_C int reduce(void);
VLD_EXTERN_C int decimate(int times);
VLD_EXTERN_C int cat(void);
VLD_EXTERN_C int catn(int count);
VLD_EXTERN_C int dupn(int count);
VLD_EXTERN_C int swap(void);
VLD_EXTERN_C int drop(void);
VLD_EXTERN_C int qdup(void);
// Enquiries: the answer, 0 without a device.
VLD_EXTERN_C int topsize(void);
VLD_EXTERN_C int freewords(void);
VLD_EXTERN_C int stackdepth(void);
// Numbered buffers: _allotf takes a size in bytes (4 per float) and answers the buffer number
// (0 on failure); getaddr answers the buffer's device address (0 when it does not exist).
VLD_EXTERN_C int _allotf(int bytes);
VLD_EXTERN_C int deallot(int buffer);
VLD_EXTERN_C int getaddr(int buffer);
VLD_EXTERN_C int qpushf(int buffer);
VLD_EXTERN_C int qpopf(int buffer);
// Moves the top vector out into memory (room for topsize() floats) and drops it; answers the
// number of floats written, 0 when nothing was moved.
VLD_EXTERN_C int popf(float* memory);
// Pushes points floats from memory as a new top vector.
VLD_EXTERN_C int pushf(const float* memory, int points);
// Push a whole file: 16-bit little-endian samples, 32-bit floats, or text numbers (C locale,
// separated by blanks, commas or line ends). They answer the points pushed; 0 pushes nothing
// (a missing file sets no error; a file too large for the free memory or of a broken size
// does).
VLD_EXTERN_C int pushdisk16(const char* file);
VLD_EXTERN_C int pushdiskf(const char* file);
VLD_EXTERN_C int pushdiska(const char* file);
// Complex transforms of the top pair (real parts second, imaginary parts on top, equal
// power-of-two lengths M), computed in double precision on the fetched pair:
//   cfft: X[k] = sum x[j] e^(-2 pi i j k / M)            (no scaling)
//   cift: x[j] = 1/M sum X[k] e^(+2 pi i j k / M)
// The pair is replaced by the result pair.
VLD_EXTERN_C int cfft(void);
VLD_EXTERN_C int cift(void);
// Non-zero when an error is pending: text (room for 256 characters) receives it, terminated,
// and the error is cleared.
VLD_EXTERN_C int getL2err(char* text);

// ---- older modules: answered by the modules of the simulated racks (bus device identifiers
// 1 VE4 attenuator, 2 GU2 switch, 8 MH1 and 12 MH2 generators, 9 VH1 filter, 10 ZB6 timing
// generator, 11 VN2 interface, 14 GQ1 selector, 15 VL1 speaker switch). Each returns 1, or 0
// when the call failed (getL2err then has the text); the status calls answer 1 while running.
VLD_EXTERN_C int EKlock(int timeoutMs, int flags);
VLD_EXTERN_C int EKunlock(int flags);
VLD_EXTERN_C int VE4atten(int n, float dB);
VLD_EXTERN_C int VE4mute(int n, int on);
VLD_EXTERN_C int GU2clear(int n);
VLD_EXTERN_C int GU2trig(int n, int mode);
VLD_EXTERN_C int GU2shape(int n, int shape);
VLD_EXTERN_C int GU2rftime(int n, float ms);
VLD_EXTERN_C int GU2on(int n);
VLD_EXTERN_C int GU2off(int n);
VLD_EXTERN_C int GU2status(int n);
VLD_EXTERN_C int MH1clear(int n);
VLD_EXTERN_C int MH1shape(int n, int shape);
VLD_EXTERN_C int MH1freq(int n, float hz);
VLD_EXTERN_C int MH1phase(int n, float degrees);
VLD_EXTERN_C int MH1sweep(int n, float rate);
VLD_EXTERN_C int MH1rftime(int n, float ms);
VLD_EXTERN_C int MH1trig(int n, int mode);
VLD_EXTERN_C int MH1on(int n);
VLD_EXTERN_C int MH1off(int n);
VLD_EXTERN_C int MH1status(int n);
VLD_EXTERN_C int MH2clear(int n);
VLD_EXTERN_C int MH2shape(int n, int shape);
VLD_EXTERN_C int MH2freq(int n, float hz);
VLD_EXTERN_C int MH2phase(int n, float degrees);
VLD_EXTERN_C int MH2sweep(int n, float rate);
VLD_EXTERN_C int MH2rftime(int n, float ms);
VLD_EXTERN_C int MH2trig(int n, int mode);
VLD_EXTERN_C int MH2on(int n);
VLD_EXTERN_C int MH2off(int n);
VLD_EXTERN_C int MH2status(int n);
VLD_EXTERN_C int VH1clear(int n);
VLD_EXTERN_C int VH1nopass(int n);
// sections biquads: numerator and denominator triples.
VLD_EXTERN_C int VH1biq16(int n, int sections, const float* num, const float* den);
VLD_EXTERN_C int VH1biq32(int n, int sections, const float* num, const float* den);
VLD_EXTERN_C int VH1bypass(int n);
VLD_EXTERN_C int VL1clear(int n);
VLD_EXTERN_C int VL1config(int n, int config);
VLD_EXTERN_C int VL1mode(int n, int mode);
VLD_EXTERN_C int VL1speaker(int n, int speaker, int on);
VLD_EXTERN_C int GQ1clear(int n);
VLD_EXTERN_C int GQ1mode(int n, int mode);
VLD_EXTERN_C int GQ1select(int n, int slot, int input);
VLD_EXTERN_C int VN2clear(int n);
VLD_EXTERN_C int VN2outs(int n, int value);
VLD_EXTERN_C int VN2outsX(int n, int k, int value);
VLD_EXTERN_C int VN2autotime(int n, int line, float ms);
VLD_EXTERN_C int VN2write(int n, int value);
VLD_EXTERN_C int VN2writeX(int n, int k, int value);
VLD_EXTERN_C int ZB6stop(int n);
VLD_EXTERN_C int ZB6clear(int n);
VLD_EXTERN_C int ZB6base(int n, int rate, int unit);
VLD_EXTERN_C int ZB6timing(int n, float total);
// Output bits mask high from tick on to tick off.
VLD_EXTERN_C int ZB6out(int n, int mask, float on, float off);
VLD_EXTERN_C int ZB6reps(int n, int count, int mode);

namespace vld::l2drv {
// The memory, in values, of the array-processor device the next L2init opens (tests shrink it
// to reach the "not enough memory" paths); 0 restores the default.
VLD_EXPORT void setArrayMemory(int values);
// What YDlock answers (1 unless a test makes the lock unobtainable with 0).
VLD_EXPORT void setLockResult(int result);

// Test access to the older modules: the calls in order, the last arguments of each call per
// module, polls before a generator or switch reports stopped, and a call made to fail.
struct ModuleCall {
    std::string module;
    int number = 0;
    std::string call;
    std::vector<double> args;
};
// The most calls the log holds, and the most bytes they take with their arguments: past either,
// the oldest calls give way to the new, so a host that plays for days keeps only the newest.
inline constexpr std::size_t kModuleLogLimit = 1024;
inline constexpr std::size_t kModuleLogBytes = 256u << 10;
VLD_EXPORT std::vector<ModuleCall> moduleLog();
VLD_EXPORT void resetModules();
VLD_EXPORT void setStopAfterPolls(int polls);
VLD_EXPORT void failCall(const std::string& call, const std::string& text);
}  // namespace vld::l2drv
