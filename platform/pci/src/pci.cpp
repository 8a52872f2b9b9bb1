#include "vld/pci.h"

#include <atomic>

#include "vld/sim/simulator.h"

namespace vld::pci {

IRegisterFile::~IRegisterFile() = default;
IPciCardSdk::~IPciCardSdk() = default;

namespace {

constexpr std::uint16_t kVendor = 0x4550;
constexpr std::uint16_t kDevice = 0x9054;
constexpr std::uint64_t kBusAddress = 0x1F000000;   // where the card's DMA engine finds the buffer

// The simulator and its card live as long as the process.
sim::OpticalCard& card() {
    static sim::OpticalCard& c = sim::instance().card();
    return c;
}

class SimulatedRegisters final : public IRegisterFile {
public:
    std::uint32_t read(std::uint32_t word) override { return m_card.read(word); }
    void write(std::uint32_t word, std::uint32_t value) override { m_card.write(word, value); }

private:
    sim::OpticalCard& m_card = card();
};

class SimulatedSdk final : public IPciCardSdk {
public:
    PLX_STATUS DeviceFind(PLX_DEVICE_KEY* key, std::uint16_t index) override {
        if (!key)
            return ApiFailed;
        if (!card().present() || index != 0 || (key->VendorId != PCI_FIELD_IGNORE && key->VendorId != kVendor) ||
            (key->DeviceId != PCI_FIELD_IGNORE && key->DeviceId != kDevice))
            return ApiInvalidDeviceInfo;
        key->VendorId = kVendor;
        key->DeviceId = kDevice;
        key->bus = 3;
        return ApiSuccess;
    }
    PLX_STATUS DeviceOpen(PLX_DEVICE_KEY* key, PLX_DEVICE_OBJECT* device) override {
        if (!key || !device || key->VendorId != kVendor || key->DeviceId != kDevice || !card().present())
            return ApiInvalidDeviceInfo;
        device->Key = *key;
        device->IsOpen = true;
        return ApiSuccess;
    }
    PLX_STATUS DeviceClose(PLX_DEVICE_OBJECT* device) override {
        if (!open(device))
            return ApiInvalidDeviceInfo;
        device->IsOpen = false;
        m_channelOpen = false;
        return ApiSuccess;
    }
    PLX_STATUS PciBarMap(PLX_DEVICE_OBJECT* device, std::uint8_t bar, IRegisterFile** registers) override {
        if (!open(device) || !registers)
            return ApiInvalidDeviceInfo;
        if (bar != 2)
            return ApiInvalidIndex;
        *registers = &m_registers;
        return ApiSuccess;
    }
    PLX_STATUS PciBarUnmap(PLX_DEVICE_OBJECT* device, IRegisterFile** registers) override {
        if (!open(device) || !registers || *registers != &m_registers)
            return ApiInvalidDeviceInfo;
        *registers = nullptr;
        return ApiSuccess;
    }
    PLX_STATUS CommonBufferProperties(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem) override {
        if (!open(device) || !mem)
            return ApiInvalidDeviceInfo;
        mem->PhysicalAddr = kBusAddress;
        mem->Size = static_cast<std::uint32_t>(sim::OpticalCard::kCommonBufferWords * 4);
        return ApiSuccess;
    }
    PLX_STATUS CommonBufferMap(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem) override {
        if (!open(device) || !mem)
            return ApiInvalidDeviceInfo;
        mem->UserAddr = reinterpret_cast<std::uint64_t>(card().commonBuffer());
        return ApiSuccess;
    }
    PLX_STATUS CommonBufferUnmap(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem) override {
        if (!open(device) || !mem || mem->UserAddr == 0)
            return ApiInvalidDeviceInfo;
        mem->UserAddr = 0;
        return ApiSuccess;
    }
    PLX_STATUS DmaChannelOpen(PLX_DEVICE_OBJECT* device, std::uint8_t channel, const PLX_DMA_PROP* prop) override {
        if (!open(device) || !prop)
            return ApiInvalidDeviceInfo;
        if (channel != 0 || m_channelOpen)
            return ApiDmaChannelInvalid;
        m_channelOpen = true;
        return ApiSuccess;
    }
    PLX_STATUS DmaTransferBlock(PLX_DEVICE_OBJECT* device, std::uint8_t channel, const PLX_DMA_PARAMS* params,
                                std::uint64_t) override {
        if (!open(device) || !params)
            return ApiInvalidDeviceInfo;
        if (channel != 0 || !m_channelOpen)
            return ApiDmaChannelInvalid;
        if (params->PciAddr != kBusAddress || params->ByteCount % 4)
            return ApiFailed;
        const std::size_t words = params->ByteCount / 4;
        bool ok = false;
        if (params->Direction == PLX_DMA_DIR::PciToLocal && params->LocalAddr == 4)
            ok = card().dmaSend(words);
        else if (params->Direction == PLX_DMA_DIR::LocalToPci && params->LocalAddr == 68)
            ok = card().dmaReceive(words);
        return ok ? ApiSuccess : ApiWaitTimeout;
    }
    PLX_STATUS DmaChannelClose(PLX_DEVICE_OBJECT* device, std::uint8_t channel) override {
        if (!open(device))
            return ApiInvalidDeviceInfo;
        if (channel != 0 || !m_channelOpen)
            return ApiDmaChannelInvalid;
        m_channelOpen = false;
        return ApiSuccess;
    }

private:
    static bool open(const PLX_DEVICE_OBJECT* d) { return d && d->IsOpen; }
    SimulatedRegisters m_registers;
    bool m_channelOpen = false;
};

std::atomic<IPciCardSdk*> g_sdk{nullptr};

}  // namespace

IPciCardSdk& simulatedSdk() {
    static SimulatedSdk s;
    return s;
}

IPciCardSdk& sdk() {
    IPciCardSdk* s = g_sdk.load(std::memory_order_acquire);
    return s ? *s : simulatedSdk();
}

void setSdk(IPciCardSdk* s) { g_sdk.store(s, std::memory_order_release); }

}  // namespace vld::pci

using vld::pci::sdk;

PLX_STATUS PlxPci_DeviceFind(PLX_DEVICE_KEY* key, std::uint16_t index) { return sdk().DeviceFind(key, index); }
PLX_STATUS PlxPci_DeviceOpen(PLX_DEVICE_KEY* key, PLX_DEVICE_OBJECT* device) { return sdk().DeviceOpen(key, device); }
PLX_STATUS PlxPci_DeviceClose(PLX_DEVICE_OBJECT* device) { return sdk().DeviceClose(device); }
PLX_STATUS PlxPci_PciBarMap(PLX_DEVICE_OBJECT* device, std::uint8_t bar, vld::pci::IRegisterFile** registers) {
    return sdk().PciBarMap(device, bar, registers);
}
PLX_STATUS PlxPci_PciBarUnmap(PLX_DEVICE_OBJECT* device, vld::pci::IRegisterFile** registers) {
    return sdk().PciBarUnmap(device, registers);
}
PLX_STATUS PlxPci_CommonBufferProperties(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem) {
    return sdk().CommonBufferProperties(device, mem);
}
PLX_STATUS PlxPci_CommonBufferMap(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem) {
    return sdk().CommonBufferMap(device, mem);
}
PLX_STATUS PlxPci_CommonBufferUnmap(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem) {
    return sdk().CommonBufferUnmap(device, mem);
}
PLX_STATUS PlxPci_DmaChannelOpen(PLX_DEVICE_OBJECT* device, std::uint8_t channel, const PLX_DMA_PROP* prop) {
    return sdk().DmaChannelOpen(device, channel, prop);
}
PLX_STATUS PlxPci_DmaTransferBlock(PLX_DEVICE_OBJECT* device, std::uint8_t channel, const PLX_DMA_PARAMS* params,
                                   std::uint64_t timeoutMs) {
    return sdk().DmaTransferBlock(device, channel, params, timeoutMs);
}
PLX_STATUS PlxPci_DmaChannelClose(PLX_DEVICE_OBJECT* device, std::uint8_t channel) {
    return sdk().DmaChannelClose(device, channel);
}
