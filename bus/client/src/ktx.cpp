// Processor device operations: chain, rate, status, registers, calibration, component
// parameters and memories.
#include <bit>
#include <chrono>
#include <cmath>

#include "client.h"
#include "jDrvc.h"
#include "vld/clock.h"

using namespace vld::jdrvc;

namespace {

constexpr int kAllProcessors = 8;

// Splits a device word once and offers both ways of talking to it. Word 0x000F0002 has type 15, so
// its identifier is 50 and it counts as multi-processor; 0x000E0002 gives 49 and does not.
// Single-processor devices get 32-bit data through values() or readValues() around a send(), while
// multi-processor devices mostly take it as extra words of one dsp() command.
struct Target {
    int id;
    int device;
    bool multi;
    explicit Target(int device) : id(BusIdOf(device)), device(device), multi(IsMultiProcessor(BusIdOf(device))) {}
    int send(int command, int argument, const char* name, int* reply = nullptr) const {
        return SendBusCommand(id, device, command, argument, name, reply);
    }
    int dsp(int processor, int command, int argument, const char* name, const int* out = nullptr, int countOut = 0,
            int* in = nullptr, int countIn = 0) const {
        return SendDspCommand(id, device, processor, command, argument, name, out, countOut, in, countIn);
    }
    int values(std::uint32_t v, const char* name) const { return SendValueWords(id, device, v, name); }
    int readValues(int* out, const char* name) const { return ReadValueWords(id, device, out, name); }
};

// A query whose reply is the result; a failure reports the pending state.
int Query(int device, int command, const char* name) {
    // A reply has 16 bits at most, so bit 30 in the result can only mean failure. After a layer
    // failure the result is 0x40001004, the latched code, and not the layer's own word.
    int reply = 0;
    if (Target(device).send(command, 0, name, &reply) != 0)
        return SetErr(0);
    return reply;
}

// Run, halt and trigger: one command, on a multi-processor device to all processors.
int ChainCommand(int device, int command, int argument, const char* name) {
    Target t(device);
    return t.multi ? t.dsp(kAllProcessors, command, argument, name) : t.send(command, argument, name);
}

// Single-processor form of a component's memory: processor << 8 | index.
int MemoryArgument(int component) {
    // Both address forms end up alike: 0x10020005 (processor 2, index 5) gives 0x0205, and the
    // short form 0x0305 gives 0x0305. The index keeps 8 bits.
    return ComponentDspOfAddress(component) << 8 | (ComponentIndexOfAddress(component) & 0xFF);
}

int ParameterArgument(int component, int parameter) {
    // Index from bit 8, processor from bit 5, parameter in the low five bits: component 0x0305
    // with parameter 2 gives 0x500 | 0x60 | 2 = 0x562.
    return ComponentIndexOfAddress(component) << 8 | ComponentDspOfAddress(component) << 5 | (parameter & 0x1F);
}

int DspParameterArgument(int component, int parameter) {
    // The processor travels separately in SendDspCommand, so only index and parameter are packed:
    // index 5 with parameter 6 gives 0x56. The parameter has four bits here against five in the
    // single-processor form.
    return ComponentIndexOfAddress(component) << 4 | (parameter & 0xF);
}

// Works in two steps: the command makes the device put the size into its value words, and
// readValues then fetches all 32 bits, more than a 16-bit reply could carry. *out is unchanged on
// failure.
int MemorySize(int device, int component, int* out, int command, const char* name) {
    if (!out)
        return SetErr(kErrRange);
    Target t(device);
    int r = t.multi ? t.dsp(ComponentDspOfAddress(component), command, ComponentIndexOfAddress(component), name)
                    : t.send(command, MemoryArgument(component), name);
    if (r != 0)
        return r;
    return t.readValues(out, name);
}

int ClearMemory(int device, int component, int command, const char* name) {
    Target t(device);
    return t.send(command, t.multi ? ComponentIndexOfAddress(component) : MemoryArgument(component), name);
}

enum class Memory { Data, Program };

// Blocks serve processor 0 only. USB takes any count, optical needs at least four words, and
// legacy never qualifies; the rest goes word by word, so three words over optical take nine
// commands.
bool CanUseBlockTransfer(int processor, int count) {
    return processor == 0 && (Mode() == kUsb || (Mode() == kOptical && count > 3));
}

// A word whose status byte reads as an error reply's (0x82).
bool LooksLikeErrorReply(int word) { return ((static_cast<std::uint32_t>(word) >> 16) & 0xFF) == 0x82; }

// Finds the memory through the component's descriptor, sets the device's pointer to its start,
// moves it by offset and then transfers count words. The order matters, because command 38 works
// on the value the steps before it left in the device. For data memory 38 follows the parameter
// query directly, so nothing that changes the value words may come between them. A failure part
// way leaves the words already moved in place.
int MemoryTransfer(int device, int count, int component, int offset, int* buffer, Memory memory, bool write,
                   const char* name) {
    // A count of 0 is accepted, even with a null buffer: the pointer is still set, but no words
    // move.
    if (component < 1 || count < 0 || (count > 0 && !buffer))
        return SetErr(kErrRange);
    Target t(device);
    int descriptor = 0;
    // Parameter 5 describes the data memory and parameter 6 the program memory. A descriptor of 0
    // means that the component has no such memory, which gives 0x100D below.
    int r = KTXgetCmpPar(device, component, memory == Memory::Data ? 5 : 6, &descriptor);
    if (r != 0)
        return r;
    if (descriptor == 0)
        return SetErr(kErrMemArea);
    if (memory == Memory::Program) {
        // Bit 31 marks the address as program memory: descriptor 0x1200 is sent as 0x80001200. It
        // has to be sent before command 38, since the query left the plain descriptor.
        r = t.values(static_cast<std::uint32_t>(descriptor) | 0x80000000u, name);
        if (r != 0)
            return r;
    }
    const int processor = ComponentDspOfAddress(component);
    // These devices take the offset as an extra word of command 38, so command 39 is not needed,
    // and any count goes as a block without asking CanUseBlockTransfer.
    if (t.multi) {
        // A refused pointer leaves it where another component's memory may be: no block then.
        if ((r = t.dsp(processor, 38, 0, name, &offset, 1)) != 0)
            return r;
        return write ? WriteDeviceBlock(t.id, device, 47, count, buffer) : ReadDeviceBlock(t.id, device, 42, count, buffer);
    }
    // Decided by the top byte of the descriptor: 0x02001000 counts as external, 0x00001000 does
    // not. External data memory is reached through processor 0 whichever processor the component
    // runs on, which also opens the block path to it; program memory keeps the component's
    // processor.
    const bool external = (static_cast<std::uint32_t>(descriptor) & 0xFF000000u) != 0;
    int p = processor;
    bool pointerSet = false;
    if (memory == Memory::Data && !write) {
        if (external || processor == 0) {
            p = 0;
            // A shortcut for data reads: command 46 carries the offset as its argument and
            // replaces up to four commands (38, 10, 11, 39). Offsets from 0x10000 up do not fit
            // the argument and take the long way.
            if (offset < 0x10000 && IsExtendedUsbDevice(t.id, device)) {
                if ((r = t.send(46, offset, name)) != 0)
                    return r;
                pointerSet = true;
            }
        }
    } else if (memory == Memory::Data && external) {
        p = 0;
    }
    if (!pointerSet) {
        // Command 38 has to come before the offset is sent, because both use the same value words:
        // the base must be taken up before the offset overwrites it.
        if ((r = t.send(38, p, name)) != 0)
            return r;
        // The pointer already stands at the start of the memory, so an offset of 0 saves three
        // commands.
        if (offset != 0) {
            if ((r = t.values(static_cast<std::uint32_t>(offset), name)) != 0 || (r = t.send(39, p, name)) != 0)
                return r;
        }
    }
    if (CanUseBlockTransfer(p, count)) {
        if (write)
            return WriteDeviceBlock(t.id, device, 47, count, buffer);
        r = ReadDeviceBlock(t.id, device, 42, count, buffer);
        // Over USB a block of one word answers four bytes whether the device gives the word or
        // refuses it with an error reply: a word that reads as one is read again word by word,
        // whose replies carry their status, from the memory's start as above.
        if (r != 0 || Mode() != kUsb || count != 1 || !LooksLikeErrorReply(buffer[0]))
            return r;
        // The value words no longer hold the base at this point, so it is sent again, with bit 31
        // for program memory. This goes through 38 and 39 even when the pointer was first set with
        // command 46.
        const std::uint32_t base = static_cast<std::uint32_t>(descriptor) | (memory == Memory::Program ? 0x80000000u : 0);
        if ((r = t.values(base, name)) != 0 || (r = t.send(38, p, name)) != 0)
            return r;
        if (offset != 0 &&
            ((r = t.values(static_cast<std::uint32_t>(offset), name)) != 0 || (r = t.send(39, p, name)) != 0))
            return r;
    }
    // Each word costs three commands: 10, 11 and 41 to write, or 40, 8 and 9 to read. No position
    // is sent with them, so the loop relies on the device's pointer moving on after each word.
    for (int i = 0; i < count; ++i) {
        if (write) {
            if ((r = t.values(static_cast<std::uint32_t>(buffer[i]), name)) != 0 || (r = t.send(41, p, name)) != 0)
                return r;
        } else {
            if ((r = t.send(40, p, name)) != 0 || (r = t.readValues(&buffer[i], name)) != 0)
                return r;
        }
    }
    return 0;
}

}  // namespace

int KTXcycuse(int device) { return Query(device, 20, "KTXcycuse"); }

// Not built on Query because the reply needs its sign back: 0xFFFE is code -2, not 65534.
int KTXgetSRATE(int device) {
    int reply = 0;
    if (Target(device).send(22, 0, "KTXgetSRATE", &reply) != 0)
        return SetErr(0);
    // Rate codes are signed 16-bit values.
    return static_cast<std::int16_t>(reply);
}

int KTXgetStatus(int device) { return Query(device, 23, "KTXgetStatus"); }

// Returns 0.0 on failure, and the error stays pending, so getJ3errcode tells a failure from a
// reading. The value words hold the float's bit pattern: 0x447A0000 is 1000.0.
float KTXgetSFreq(int device) {
    Target t(device);
    int bits = 0;
    if (t.send(31, 0, "KTXgetSFreq") != 0 || t.readValues(&bits, "KTXgetSFreq") != 0)
        return 0.0f;
    return std::bit_cast<float>(bits);
}

int KTXsetSRATE(int device, int code) {
    if (!vld::bus::FitsValueWord(code))
        return RefuseArgument("KTXsetSRATE");
    Target t(device);
    if (!t.multi)
        return t.send(21, code, "KTXsetSRATE");
    // The divider is 4096 halved for each step up and doubled for each step down: code 2 gives
    // 1024, code -3 gives 32768, and code -4 would give 65536 and is refused. The 64-bit type
    // keeps large doublings intact until the range test.
    const unsigned shift = static_cast<unsigned>(code >= 0 ? code : -code) & 31;
    const std::uint64_t wide = code >= 0 ? 4096u >> shift : std::uint64_t{4096} << shift;
    // The rack's divider is a 16-bit value: a code below -3 would be cut to another divider.
    if (wide > 0xFFFF)
        return RefuseArgument("KTXsetSRATE");
    const int divider = static_cast<int>(wide);
    // Looked up before anything is sent, so a device without an address leaves the processors at
    // their old rate. Dropping the lowest bit of the address gives the rack whose divider is set.
    int address = jBusDeviceAddress(t.id, device);
    if (Failed(address))
        return address;
    t.dsp(kAllProcessors, 21, code, "KTXsetSRate");
    return jBusSetSampDiv(address >> 1, divider);
}

int KTXsetSFREQ(int device, float frequency) {
    // The device takes the period: none for a frequency of 0, below 0, not a number or infinite.
    if (!(frequency > 0.0f) || !std::isfinite(1.0f / frequency))
        return RefuseArgument("KTXsetSFREQ");
    Target t(device);
    // The period is sent as a float bit pattern in the value words, and command 36 then applies
    // it. The negated comparison above also catches NaN, and a tiny frequency such as 1e-39 is
    // refused because its period overflows to infinity.
    int r = t.values(std::bit_cast<std::uint32_t>(1.0f / frequency), "KTXsetSFREQ");
    return r != 0 ? r : t.send(36, 0, "KTXsetSFREQ");
}

int KTXclrchain(int device, int slice) {
    if (!vld::bus::FitsValueWord(slice))
        return RefuseArgument("KTXclrchain");
    auto now = std::chrono::system_clock::to_time_t(vld::time::clock().now());
    // Restarts the process-wide random sequence from the time in whole seconds, so two clears
    // within the same second begin the same sequence.
    SeedRandom(static_cast<unsigned>(now));
    Target t(device);
    if (!t.multi)
        return t.send(1, slice, "KTXclrchain");
    // Eight clears, processor 7 first; a processor the rack does not report is left out,
    // since a command the layer cannot send fails and would latch for the whole clear.
    int mask = 0xFF;
    int address = jBusDeviceAddress(t.id, device);
    if (!Failed(address)) {
        // Bit p of the answer stands for processor p: 0x0F clears processors 3 to 0 and skips 7 to
        // 4. An answer of 0 or below keeps all eight.
        int present = jBusGetDevInfo(address >> 1, 0);
        if (present > 0)
            mask = present & 0xFF;
    }
    int r = 0;
    // The argument carries the processor above a 12-bit slice: processor 3 with slice 0x64 gives
    // 0x3064. After a failure the remaining sends answer with the pending error, so r still
    // reports it although it is overwritten on each pass.
    for (int p = 7; p >= 0; --p)
        if (mask & (1 << p))
            r = t.dsp(p, 1, p << 12 | (slice & 0xFFF), "KTXclrchain");
    return r;
}

// Off is argument 10, not 0; any non-zero value of on becomes 1.
int KTXaltaccess(int device, int on) { return Target(device).send(6, on ? 1 : 10, "KTXaltaccess"); }
int KTXrunchain(int device) { return ChainCommand(device, 17, 0, "KTXrunchain"); }
int KTXhaltchain(int device) { return ChainCommand(device, 16, 0, "KTXhaltchain"); }
int KTXsoftTRG(int device, int trigger) {
    if (!vld::bus::FitsValueWord(trigger))
        return RefuseArgument("KTXsoftTRG");
    return ChainCommand(device, 18, trigger, "KTXsoftTRG");
}

// The value goes first, as raw float bits in the value words, and command 48 then stores it at the
// address. If sending the value fails, command 48 is not sent and nothing is stored. Only the low
// 16 bits of the address are sent.
int KTXwriteEE(int device, float value, int address) {
    Target t(device);
    int r = t.values(std::bit_cast<std::uint32_t>(value), "KTXwriteEE");
    return r != 0 ? r : t.send(48, address & 0xFFFF, "KTXwriteEE");
}

int KTXloadcals(int device) { return Target(device).send(49, 0, "KTXloadcals"); }

// The register number travels as the 16-bit command argument and is checked first, so a refused
// register leaves the device's value words as they were. The value itself may use all 32 bits.
int KTXsetDevCfg(int device, int reg, int value) {
    if (!vld::bus::FitsValueWord(reg))
        return RefuseArgument("KTXsetDevCfg");
    Target t(device);
    int r = t.values(static_cast<std::uint32_t>(value), "KTXsetDevPar");
    return r != 0 ? r : t.send(34, reg, "KTXsetDevCfg");
}

int KTXgetDevCfg(int device, int reg, int* out) {
    if (!out || !vld::bus::FitsValueWord(reg))
        return RefuseArgument("KTXgetDevCfg");
    Target t(device);
    // Command 35 puts the register into the value words, and readValues fetches it from there;
    // another command in between could replace it.
    int r = t.send(35, reg, "KTXgetDevCfg");
    return r != 0 ? r : t.readValues(out, "KTXgetDevCfg");
}

// The value is 32 raw bits whose type only the caller knows. A multi-processor device receives it
// as an extra word of a single command, a single-processor device in two value commands followed
// by command 32.
int KTXsetCmpPar(int device, int component, int parameter, int* value) {
    if (!value)
        return RefuseArgument("KTXsetCmpPar");
    Target t(device);
    if (t.multi)
        return t.dsp(ComponentDspOfAddress(component), 56, DspParameterArgument(component, parameter), "KTXsetCmpPar",
                     value, 1);
    int r = t.values(static_cast<std::uint32_t>(*value), "KTXsetCmpPar");
    return r != 0 ? r : t.send(32, ParameterArgument(component, parameter), "KTXsetCmpPar");
}

// Hands over the bit pattern without converting: 1.0 is sent as 0x3F800000.
int KTXsetCmpParF(int device, int component, int parameter, float value) {
    int bits = std::bit_cast<int>(value);
    return KTXsetCmpPar(device, component, parameter, &bits);
}

int KTXsetCmpParI(int device, int component, int parameter, int value) {
    return KTXsetCmpPar(device, component, parameter, &value);
}

// Chooses between three ways to read: an extra word from a multi-processor device, the single
// extended command over USB, or command 33 followed by the value words. *out is written only on
// success. With a null out the query is still sent, but its value is not handed back.
int KTXgetCmpPar(int device, int component, int parameter, int* out) {
    Target t(device);
    if (t.multi) {
        int word = 0;
        int r = t.dsp(ComponentDspOfAddress(component), 57, DspParameterArgument(component, parameter), "KTXgetCmpPar",
                      nullptr, 0, &word, 1);
        if (r == 0 && out)
            *out = word;
        return r;
    }
    const int argument = ParameterArgument(component, parameter);
    if (out && IsExtendedUsbDevice(t.id, device)) {
        // The extended read answers the word itself, which an error reply (status byte 0x82)
        // resembles: a word that reads as one is asked again through the commands that carry
        // their status.
        int word = 0;
        int r = SendExtendedCommand(t.id, device, 45, argument, "KTXgetCmpPar", nullptr, nullptr, &word);
        // A match is only a suspicion: 0x3F820000 is the ordinary float 1.015625 and has 0x82 in
        // that byte too. Such a word is therefore read again below and not reported as an error.
        if (r != 0 || !LooksLikeErrorReply(word)) {
            if (r == 0)
                *out = word;
            return r;
        }
    }
    int r = t.send(33, argument, "KTXgetCmpPar");
    if (r != 0 || !out)
        return r;
    return t.readValues(out, "KTXgetCmpPar");
}

// The result is an int holding the float's bits, so the caller has to reinterpret it: 1.0 arrives
// as 0x3F800000.
int KTXgetCmpParF(int device, int component, int parameter, int* out) {
    return KTXgetCmpPar(device, component, parameter, out);
}
int KTXgetCmpParI(int device, int component, int parameter, int* out) {
    return KTXgetCmpPar(device, component, parameter, out);
}

int KTXgetSizeDM(int device, int component, int* out) { return MemorySize(device, component, out, 27, "KTXgetSizeDM"); }
int KTXgetSizePM(int device, int component, int* out) { return MemorySize(device, component, out, 28, "KTXgetSizePM"); }
// Takes no count or offset: the whole data memory of the component is cleared by one command, with
// no value words involved.
int KTXclrDM(int device, int component) { return ClearMemory(device, component, 29, "KTXclrDM"); }
int KTXclrPM(int device, int component) { return ClearMemory(device, component, 30, "KTXclrPM"); }

// The count comes before the component and the offset. All of them are ints, so swapped arguments
// compile without a word.
int KTXreadCmpDM(int device, int count, int component, int offset, int* buffer) {
    return MemoryTransfer(device, count, component, offset, buffer, Memory::Data, false, "KTXreadCmpDM");
}
int KTXreadCmpPM(int device, int count, int component, int offset, int* buffer) {
    return MemoryTransfer(device, count, component, offset, buffer, Memory::Program, false, "KTXreadCmpPM");
}
int KTXwriteCmpDM(int device, int count, int component, int offset, int* buffer) {
    return MemoryTransfer(device, count, component, offset, buffer, Memory::Data, true, "KTXwriteCmpDM");
}
int KTXwriteCmpPM(int device, int count, int component, int offset, int* buffer) {
    return MemoryTransfer(device, count, component, offset, buffer, Memory::Program, true, "KTXwriteCmpPM");
}

// ---- Older names

int KT2cycuse(int device) { return KTXcycuse(device); }
// These forwarders add no checks and record no name, so a failure met through them is reported
// under the KTX name.
int KT2getSRATE(int device) { return KTXgetSRATE(device); }
int KT2setSRATE(int device, int code) { return KTXsetSRATE(device, code); }
int KT2clrchain(int device, int slice) { return KTXclrchain(device, slice); }
int KT2runchain(int device) { return KTXrunchain(device); }
int KT2haltchain(int device) { return KTXhaltchain(device); }
int KT2softTRG(int device, int trigger) { return KTXsoftTRG(device, trigger); }
int KT2setCmpPar(int device, int component, int parameter, int* value) {
    return KTXsetCmpPar(device, component, parameter, value);
}
int KT2setCmpParF(int device, int component, int parameter, float value) {
    return KTXsetCmpParF(device, component, parameter, value);
}
int KT2setCmpParI(int device, int component, int parameter, int value) {
    return KTXsetCmpParI(device, component, parameter, value);
}
int KT2getCmpPar(int device, int component, int parameter, int* out) {
    return KTXgetCmpPar(device, component, parameter, out);
}
// Yields raw float bits in an int, just as KTXgetCmpParF does.
int KT2getCmpParF(int device, int component, int parameter, int* out) {
    return KTXgetCmpPar(device, component, parameter, out);
}
int KT2getCmpParI(int device, int component, int parameter, int* out) {
    return KTXgetCmpPar(device, component, parameter, out);
}
int KT2readCmpDM(int device, int count, int component, int offset, int* buffer) {
    return KTXreadCmpDM(device, count, component, offset, buffer);
}
int KT2readCmpPM(int device, int count, int component, int offset, int* buffer) {
    return KTXreadCmpPM(device, count, component, offset, buffer);
}
// The buffer is only read on this path, although its type is not const; the signature matches the
// read calls.
int KT2writeCmpDM(int device, int count, int component, int offset, int* buffer) {
    return KTXwriteCmpDM(device, count, component, offset, buffer);
}
int KT2writeCmpPM(int device, int count, int component, int offset, int* buffer) {
    return KTXwriteCmpPM(device, count, component, offset, buffer);
}
int KT2getSizeDM(int device, int component, int* out) { return KTXgetSizeDM(device, component, out); }
int KT2getSizePM(int device, int component, int* out) { return KTXgetSizePM(device, component, out); }
int KT2clrDM(int device, int component) { return KTXclrDM(device, component); }
int KT2clrPM(int device, int component) { return KTXclrPM(device, component); }
