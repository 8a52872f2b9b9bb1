// jGBflat against a hostile optical card: every register read and every SDK result comes from the
// fuzzer. The layer must neither crash nor hang. Every input starts from the same card: closed,
// then opened once in programmed-I/O mode, so an input found failing fails again on its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "jGBflat.h"
#include "vld/clock.h"
#include "vld/pci.h"

namespace {

struct Input {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint8_t byte() {
        if (!size)
            return 0;
        --size;
        return *data++;
    }
};

Input g_in;
// While set, the status word reads this instead of the input (the start that resets the card).
std::uint32_t g_fixedStatus = 0;

class HostileRegisters final : public vld::pci::IRegisterFile {
public:
    std::uint32_t read(std::uint32_t word) override {
        if (g_fixedStatus)
            return word == 0 ? g_fixedStatus : 0u;
        if (!g_in.size)
            return word == 0 ? 1u : 0u;   // input used up: the error bit ends every wait
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | g_in.byte();
        return v;
    }
    void write(std::uint32_t, std::uint32_t) override {}
};

class HostileSdk final : public vld::pci::IPciCardSdk {
public:
    HostileRegisters regs;
    std::vector<std::uint32_t> common = std::vector<std::uint32_t>(4096);

    PLX_STATUS result() { return (g_in.byte() & 0x0F) == 0x0F ? ApiFailed : ApiSuccess; }
    PLX_STATUS DeviceFind(PLX_DEVICE_KEY* k, std::uint16_t i) override {
        if (i > 1)
            return ApiInvalidDeviceInfo;
        k->DeviceId = i == 0 ? 0x9054 : 0x9056;
        return ApiSuccess;
    }
    PLX_STATUS DeviceOpen(PLX_DEVICE_KEY*, PLX_DEVICE_OBJECT* d) override {
        d->IsOpen = true;
        return ApiSuccess;
    }
    PLX_STATUS DeviceClose(PLX_DEVICE_OBJECT* d) override {
        d->IsOpen = false;
        return ApiSuccess;
    }
    PLX_STATUS PciBarMap(PLX_DEVICE_OBJECT*, std::uint8_t, vld::pci::IRegisterFile** r) override {
        *r = &regs;
        return ApiSuccess;
    }
    PLX_STATUS PciBarUnmap(PLX_DEVICE_OBJECT*, vld::pci::IRegisterFile** r) override {
        *r = nullptr;
        return ApiSuccess;
    }
    PLX_STATUS CommonBufferProperties(PLX_DEVICE_OBJECT*, PLX_PHYSICAL_MEM* m) override {
        m->PhysicalAddr = 0x1000;
        m->Size = static_cast<std::uint32_t>(common.size() * 4);
        return result();
    }
    PLX_STATUS CommonBufferMap(PLX_DEVICE_OBJECT*, PLX_PHYSICAL_MEM* m) override {
        m->UserAddr = reinterpret_cast<std::uint64_t>(common.data());
        return result();
    }
    PLX_STATUS CommonBufferUnmap(PLX_DEVICE_OBJECT*, PLX_PHYSICAL_MEM* m) override {
        m->UserAddr = 0;
        return ApiSuccess;
    }
    PLX_STATUS DmaChannelOpen(PLX_DEVICE_OBJECT*, std::uint8_t, const PLX_DMA_PROP*) override { return result(); }
    PLX_STATUS DmaTransferBlock(PLX_DEVICE_OBJECT*, std::uint8_t, const PLX_DMA_PARAMS* p, std::uint64_t) override {
        if (p->ByteCount > common.size() * 4)
            __builtin_trap();   // the layer must never ask for more than the buffer holds
        return result();
    }
    PLX_STATUS DmaChannelClose(PLX_DEVICE_OBJECT*, std::uint8_t) override { return ApiSuccess; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vld::time::NoWaitSleeper noWait;
    static HostileSdk sdk;
    vld::time::setSleeper(&noWait);
    vld::pci::setSdk(&sdk);
    // What the last input left behind goes: the card closes, and a start that reads the
    // interface-fault bit puts it in programmed-I/O mode, whatever mode the last input chose.
    jGB_Stop();
    g_fixedStatus = 1u << 15;
    jGB_Start(0);
    g_fixedStatus = 0;
    std::fill(sdk.common.begin(), sdk.common.end(), 0u);
    g_in = {data, size};
    jGB_Start(3);
    std::vector<int> words(2500, 3);
    int reply = 0, in[2] = {}, a = 0, b = 0, c = 0;
    const int out[2] = {1, 2};
    for (int id = 1; id < 63; ++id)
        for (int index = 1; index <= 2; ++index) {
            if (!jGB_GetDeviceAddress(id, index))
                continue;
            jGB_Cmd(id, index, 131, 0, &reply);
            jGB_CmdKW(id, index, 8, 56, 0x12, &reply, out, 2, in, 2);
            jGB_SeqSend(id, index, 47, static_cast<int>(words.size()), words.data());
            jGB_SeqRec(id, index, 42, static_cast<int>(words.size()), words.data());
        }
    char name[10];
    int index = 0;
    for (int rack = 0; rack <= 3; ++rack) {
        jGB_GetDeviceAt(rack, 0, name, &index);
        jGB_GetRackVersion(rack);
        jGB_GetRackStats(rack, &a, &b, &c);
        jGB_GetDevInfo(rack, 0);
        jGB_Trig(rack, 0, 0, 0);
    }
    const char raw[4] = {1, 2, 3, 4};
    jGB_RawOut(raw, 1);
    jGB_RawIn(0, 2);
    jGB_RawErr(&a);
    jGB_Stop();
    return 0;
}
