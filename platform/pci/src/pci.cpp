/*
 * Serves the card SDK's entry points by passing each to the installed backend, or to a simulated
 * one when none is set. A caller finds a key, opens a device object with it, maps registers and
 * common buffer, opens a channel, transfers and closes; the calls after the open check the
 * object's IsOpen flag. The simulated backend chooses the streaming or the optical path from the
 * key in that object. Registers, buffers and transfers belong to the simulator's cards; the card
 * state kept here is whether the optical card's channel is open.
 */
#include "vld/pci.h"

#include <array>
#include <atomic>

#include "vld/sim/simulator.h"
#include "vld/sim/streaming.h"

namespace vld::pci {

IRegisterFile::~IRegisterFile() = default;
IPciCardSdk::~IPciCardSdk() = default;

namespace {

constexpr std::uint16_t kVendor = 0x4550;
constexpr std::uint16_t kDevice = 0x9054;
constexpr std::uint64_t kBusAddress = 0x1F000000;   // where the card's DMA engine finds the buffer
constexpr std::uint8_t kStreamingBus = 4;            // the streaming cards' bus; the slot is the card's number

// The simulator and its card live as long as the process.
sim::OpticalCard& card() {
    static sim::OpticalCard& c = sim::instance().card();
    return c;
}

// Binds to the card when constructed, so building the simulated SDK already brings up the
// simulator.
class SimulatedRegisters final : public IRegisterFile {
public:
    std::uint32_t read(std::uint32_t word) override { return m_card.read(word); }
    void write(std::uint32_t word, std::uint32_t value) override { m_card.write(word, value); }

private:
    sim::OpticalCard& m_card = card();
};

// Keeps the card's number and looks the card up at each access, so an object can exist for a slot
// that has no card as long as nobody reads or writes through it.
class StreamingRegisters final : public IRegisterFile {
public:
    explicit StreamingRegisters(int k) : m_k(k) {}
    std::uint32_t read(std::uint32_t word) override { return sim::streaming().card(m_k).read(word); }
    void write(std::uint32_t word, std::uint32_t value) override { sim::streaming().card(m_k).write(word, value); }

private:
    int m_k;
};

// Device objects belong to the caller and hold their own open flag. The optical channel flag and
// the register objects are shared by the device objects opened here.
class SimulatedSdk final : public IPciCardSdk {
public:
    // The bus holds the optical card (when present) and then the streaming cards; index counts
    // the devices that match the key's fields that are not "any".
    PLX_STATUS DeviceFind(PLX_DEVICE_KEY* key, std::uint16_t index) override {
        if (!key)
            return ApiFailed;
        auto matches = [key](std::uint16_t vendor, std::uint16_t device) {
            return (key->VendorId == PCI_FIELD_IGNORE || key->VendorId == vendor) &&
                   (key->DeviceId == PCI_FIELD_IGNORE || key->DeviceId == device);
        };
        // Counts matching devices. The && chain reaches seen++ just for a device that is present
        // and matches, so others take no index. With the optical card, two streaming cards and an
        // open key, index 0 is the optical card, 1 and 2 are slots 0 and 1, and 3 finds nothing.
        int seen = 0;
        if (card().present() && matches(kVendor, kDevice) && seen++ == index) {
            // The found device's identity overwrites the key, including fields that were "any". A
            // caller listing devices must restore those fields before asking for the next index.
            key->VendorId = kVendor;
            key->DeviceId = kDevice;
            key->bus = 3;
            key->slot = 0;
            return ApiSuccess;
        }
        const int streamingCards = sim::streaming().count();
        for (int k = 0; k < streamingCards; ++k)
            if (matches(sim::StreamingCard::kVendor, sim::StreamingCard::kDevice) && seen++ == index) {
                key->VendorId = sim::StreamingCard::kVendor;
                key->DeviceId = sim::StreamingCard::kDevice;
                key->bus = kStreamingBus;
                key->slot = static_cast<std::uint8_t>(k);
                return ApiSuccess;
            }
        return ApiInvalidDeviceInfo;
    }
    // Takes the ids as they stand, with no "any" matching, so the key should be one that
    // DeviceFind has filled in.
    PLX_STATUS DeviceOpen(PLX_DEVICE_KEY* key, PLX_DEVICE_OBJECT* device) override {
        if (!key || !device)
            return ApiInvalidDeviceInfo;
        if (key->VendorId == sim::StreamingCard::kVendor && key->DeviceId == sim::StreamingCard::kDevice) {
            // The slot is the card's number, so it must lie below the number of cards.
            if (key->bus != kStreamingBus || key->slot >= sim::streaming().count())
                return ApiInvalidDeviceInfo;
            device->Key = *key;
            device->IsOpen = true;
            return ApiSuccess;
        }
        if (key->VendorId != kVendor || key->DeviceId != kDevice || !card().present())
            return ApiInvalidDeviceInfo;
        device->Key = *key;
        device->IsOpen = true;
        return ApiSuccess;
    }
    // On a streaming card this closes its DMA channels; on the optical card nothing changes and
    // the call succeeds.
    PLX_STATUS DeviceReset(PLX_DEVICE_OBJECT* device) override {
        if (!open(device))
            return ApiInvalidDeviceInfo;
        if (sim::StreamingCard* c = streamingCard(device))
            c->closeAll();
        return ApiSuccess;
    }
    // Closing also gives up the DMA channels, so the next user of the card can open them. After it
    // the object fails the open check until DeviceOpen is called again.
    PLX_STATUS DeviceClose(PLX_DEVICE_OBJECT* device) override {
        if (!open(device))
            return ApiInvalidDeviceInfo;
        if (sim::StreamingCard* c = streamingCard(device)) {
            c->closeAll();
            device->IsOpen = false;
            return ApiSuccess;
        }
        device->IsOpen = false;
        m_channelOpen = false;
        return ApiSuccess;
    }
    // Hands out a pointer to a register object this SDK owns; the caller must not delete it.
    // Region 2 is the one that can be mapped.
    PLX_STATUS PciBarMap(PLX_DEVICE_OBJECT* device, std::uint8_t bar, IRegisterFile** registers) override {
        if (!open(device) || !registers)
            return ApiInvalidDeviceInfo;
        if (bar != 2)
            return ApiInvalidIndex;
        if (streamingCard(device)) {
            *registers = &m_streamingRegisters[device->Key.slot];
            return ApiSuccess;
        }
        *registers = &m_registers;
        return ApiSuccess;
    }
    // Accepts just the pointer PciBarMap gave for this same device, then clears it. A second unmap
    // fails, as null no longer matches.
    PLX_STATUS PciBarUnmap(PLX_DEVICE_OBJECT* device, IRegisterFile** registers) override {
        if (!open(device) || !registers)
            return ApiInvalidDeviceInfo;
        if (streamingCard(device) ? *registers != &m_streamingRegisters[device->Key.slot] : *registers != &m_registers)
            return ApiInvalidDeviceInfo;
        *registers = nullptr;
        return ApiSuccess;
    }
    // Fills in the bus address and the size in bytes and leaves UserAddr alone; CommonBufferMap
    // sets that.
    PLX_STATUS CommonBufferProperties(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem) override {
        if (!open(device) || !mem)
            return ApiInvalidDeviceInfo;
        if (streamingCard(device)) {
            mem->PhysicalAddr = sim::StreamingBus::kBusAddress;
            mem->Size = sim::streaming().bufferBytes();
            return ApiSuccess;
        }
        mem->PhysicalAddr = kBusAddress;
        mem->Size = static_cast<std::uint32_t>(sim::OpticalCard::kCommonBufferWords * 4);
        return ApiSuccess;
    }
    PLX_STATUS CommonBufferMap(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem) override {
        if (!open(device) || !mem)
            return ApiInvalidDeviceInfo;
        if (streamingCard(device)) {
            // A streaming buffer of no bytes cannot be mapped, and mem is left unchanged.
            if (sim::streaming().bufferBytes() == 0)
                return ApiFailed;
            mem->UserAddr = reinterpret_cast<std::uint64_t>(sim::streaming().commonBuffer());
            return ApiSuccess;
        }
        mem->UserAddr = reinterpret_cast<std::uint64_t>(card().commonBuffer());
        return ApiSuccess;
    }
    // Forgets the address and frees nothing, since the memory is the simulator's. The zero marks
    // the buffer as unmapped, so a second unmap is refused.
    PLX_STATUS CommonBufferUnmap(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem) override {
        if (!open(device) || !mem || mem->UserAddr == 0)
            return ApiInvalidDeviceInfo;
        mem->UserAddr = 0;
        return ApiSuccess;
    }
    // The properties must be given, but their values are not looked at.
    PLX_STATUS DmaChannelOpen(PLX_DEVICE_OBJECT* device, std::uint8_t channel, const PLX_DMA_PROP* prop) override {
        if (!open(device) || !prop)
            return ApiInvalidDeviceInfo;
        if (sim::StreamingCard* c = streamingCard(device))
            return c->openChannel(channel) ? ApiSuccess : ApiDmaChannelInvalid;
        // The optical path has channel 0 alone, with one opener at a time: a second open fails
        // until DmaChannelClose or DeviceClose.
        if (channel != 0 || m_channelOpen)
            return ApiDmaChannelInvalid;
        m_channelOpen = true;
        return ApiSuccess;
    }
    // Finishes within the call; the timeout argument is not used.
    PLX_STATUS DmaTransferBlock(PLX_DEVICE_OBJECT* device, std::uint8_t channel, const PLX_DMA_PARAMS* params,
                                std::uint64_t) override {
        if (!open(device) || !params)
            return ApiInvalidDeviceInfo;
        if (sim::StreamingCard* c = streamingCard(device)) {
            if (!c->channelOpen(channel))
                return ApiDmaChannelInvalid;
            // Streaming cards transfer towards the host only. The address check must come before
            // the subtraction below, which is unsigned and would wrap to a huge offset for an
            // address under the base.
            if (params->Direction != PLX_DMA_DIR::LocalToPci || params->PciAddr < sim::StreamingBus::kBusAddress)
                return ApiFailed;
            // The bus address becomes an offset into the common buffer: base + 0x1000 gives
            // 0x1000. The card's own result is returned as the status.
            return c->transfer(params->LocalAddr, params->PciAddr - sim::StreamingBus::kBusAddress, params->ByteCount);
        }
        if (channel != 0 || !m_channelOpen)
            return ApiDmaChannelInvalid;
        // An optical transfer starts at the beginning of the buffer and covers whole 32-bit words:
        // 4096 bytes are 1024 words, while 4098 leave a remainder of 2 and fail.
        if (params->PciAddr != kBusAddress || params->ByteCount % 4)
            return ApiFailed;
        const std::size_t words = params->ByteCount / 4;
        bool ok = false;
        // Direction and register must agree: host to card goes with 4, card to host with 68.
        // Another pairing leaves ok false and ends with the same status as a transfer the card did
        // not complete.
        if (params->Direction == PLX_DMA_DIR::PciToLocal && params->LocalAddr == 4)
            ok = card().dmaSend(words);
        else if (params->Direction == PLX_DMA_DIR::LocalToPci && params->LocalAddr == 68)
            ok = card().dmaReceive(words);
        return ok ? ApiSuccess : ApiWaitTimeout;
    }
    // Closing a channel that is not open is an error, so opens and closes must pair up.
    PLX_STATUS DmaChannelClose(PLX_DEVICE_OBJECT* device, std::uint8_t channel) override {
        if (!open(device))
            return ApiInvalidDeviceInfo;
        if (sim::StreamingCard* c = streamingCard(device))
            return c->closeChannel(channel) ? ApiSuccess : ApiDmaChannelInvalid;
        if (channel != 0 || !m_channelOpen)
            return ApiDmaChannelInvalid;
        m_channelOpen = false;
        return ApiSuccess;
    }

private:
    // Goes first in the methods that take an open device: it covers null, and streamingCard below
    // reads the object without checking.
    static bool open(const PLX_DEVICE_OBJECT* d) { return d && d->IsOpen; }
    // The streaming card an open device object names, or null for the optical card.
    static sim::StreamingCard* streamingCard(const PLX_DEVICE_OBJECT* d) {
        if (d->Key.DeviceId != sim::StreamingCard::kDevice || d->Key.bus != kStreamingBus ||
            d->Key.slot >= sim::streaming().count())
            return nullptr;
        return &sim::streaming().card(d->Key.slot);
    }
    SimulatedRegisters m_registers;
    // Indexed by the key's slot, so the element at position k must be built with number k.
    std::array<StreamingRegisters, 4> m_streamingRegisters{StreamingRegisters(0), StreamingRegisters(1),
                                                           StreamingRegisters(2), StreamingRegisters(3)};
    // Belongs to the optical card and not to a device object: two objects opened on that card
    // share it.
    bool m_channelOpen = false;
};

// Null stands for the simulated SDK, which is then not built until somebody asks for it.
std::atomic<IPciCardSdk*> g_sdk{nullptr};

}  // namespace

IPciCardSdk& simulatedSdk() {
    static SimulatedSdk s;
    return s;
}

// The acquire pairs with the release in setSdk, so a thread that sees a new backend also sees what
// was written to it before it was installed.
IPciCardSdk& sdk() {
    IPciCardSdk* s = g_sdk.load(std::memory_order_acquire);
    return s ? *s : simulatedSdk();
}

void setSdk(IPciCardSdk* s) { g_sdk.store(s, std::memory_order_release); }

}  // namespace vld::pci

using vld::pci::sdk;

// This and the functions below look the backend up at each call. Swapping it while a device is
// open sends the later calls to a backend that did not open that device, so install it before the
// first call.
PLX_STATUS PlxPci_DeviceFind(PLX_DEVICE_KEY* key, std::uint16_t index) { return sdk().DeviceFind(key, index); }
PLX_STATUS PlxPci_DeviceOpen(PLX_DEVICE_KEY* key, PLX_DEVICE_OBJECT* device) { return sdk().DeviceOpen(key, device); }
PLX_STATUS PlxPci_DeviceClose(PLX_DEVICE_OBJECT* device) { return sdk().DeviceClose(device); }
// A backend that does not override DeviceReset answers through the interface's default, which just
// checks that the device is open.
PLX_STATUS PlxPci_DeviceReset(PLX_DEVICE_OBJECT* device) { return sdk().DeviceReset(device); }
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
