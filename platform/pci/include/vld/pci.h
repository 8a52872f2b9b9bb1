#pragma once
// The PCI card SDK calls the optical layer and the streaming card library make (PlxPci_...),
// with the SDK's result codes and the DMA channel arguments they pass. Behind them sits an
// IPciCardSdk: the simulated cards (the optical card, then the streaming cards) unless another
// backend is installed. Region 2 is handed out as an IRegisterFile, so a
// backend over a real mapping reads and writes its 32-bit words and the simulated card sees
// every access.
#include <cstdint>

#include "vld/export.h"

using PLX_STATUS = int;
inline constexpr PLX_STATUS ApiSuccess = 0x200;
inline constexpr PLX_STATUS ApiFailed = 0x201;
inline constexpr PLX_STATUS ApiNoActiveDriver = 0x202;
inline constexpr PLX_STATUS ApiInvalidDeviceInfo = 0x204;
inline constexpr PLX_STATUS ApiInvalidIndex = 0x209;
inline constexpr PLX_STATUS ApiInvalidPowerState = 0x20E;
inline constexpr PLX_STATUS ApiDmaChannelInvalid = 0x211;
inline constexpr PLX_STATUS ApiWaitTimeout = 0x214;
inline constexpr PLX_STATUS ApiDmaInProgress = 0x21A;

inline constexpr std::uint16_t PCI_FIELD_IGNORE = 0xFFFF;

struct PLX_DEVICE_KEY {
    std::uint16_t VendorId = PCI_FIELD_IGNORE;
    std::uint16_t DeviceId = PCI_FIELD_IGNORE;
    std::uint8_t bus = 0, slot = 0, function = 0;
};

struct PLX_DEVICE_OBJECT {
    PLX_DEVICE_KEY Key;
    bool IsOpen = false;
};

struct PLX_PHYSICAL_MEM {
    std::uint64_t UserAddr = 0;       // the mapping in the process (set by PlxPci_CommonBufferMap)
    std::uint64_t PhysicalAddr = 0;   // the bus address the card's DMA engine uses
    std::uint32_t Size = 0;           // bytes
};

// DMA channel properties: the flag byte and the width code of the channel settings.
struct PLX_DMA_PROP {
    std::uint8_t Flags = 0;       // 0x41 host to card, 0x47 card to host
    std::uint8_t WidthCode = 3;   // 32-bit bus
};

enum class PLX_DMA_DIR : std::uint8_t { PciToLocal = 0, LocalToPci = 1 };

struct PLX_DMA_PARAMS {
    std::uint64_t PciAddr = 0;      // the common buffer's physical address
    std::uint32_t LocalAddr = 0;    // 4: the output word register; 68: the input word register
    std::uint32_t ByteCount = 0;
    PLX_DMA_DIR Direction = PLX_DMA_DIR::PciToLocal;
};

namespace vld::pci {

class VLD_EXPORT IRegisterFile {
public:
    virtual ~IRegisterFile();
    virtual std::uint32_t read(std::uint32_t word) = 0;
    virtual void write(std::uint32_t word, std::uint32_t value) = 0;
};

class VLD_EXPORT IPciCardSdk {
public:
    virtual ~IPciCardSdk();
    virtual PLX_STATUS DeviceFind(PLX_DEVICE_KEY* key, std::uint16_t index) = 0;
    virtual PLX_STATUS DeviceOpen(PLX_DEVICE_KEY* key, PLX_DEVICE_OBJECT* device) = 0;
    virtual PLX_STATUS DeviceClose(PLX_DEVICE_OBJECT* device) = 0;
    virtual PLX_STATUS PciBarMap(PLX_DEVICE_OBJECT* device, std::uint8_t bar, IRegisterFile** registers) = 0;
    virtual PLX_STATUS PciBarUnmap(PLX_DEVICE_OBJECT* device, IRegisterFile** registers) = 0;
    virtual PLX_STATUS CommonBufferProperties(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem) = 0;
    virtual PLX_STATUS CommonBufferMap(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem) = 0;
    virtual PLX_STATUS CommonBufferUnmap(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem) = 0;
    virtual PLX_STATUS DmaChannelOpen(PLX_DEVICE_OBJECT* device, std::uint8_t channel, const PLX_DMA_PROP* prop) = 0;
    virtual PLX_STATUS DmaTransferBlock(PLX_DEVICE_OBJECT* device, std::uint8_t channel,
                                        const PLX_DMA_PARAMS* params, std::uint64_t timeoutMs) = 0;
    virtual PLX_STATUS DmaChannelClose(PLX_DEVICE_OBJECT* device, std::uint8_t channel) = 0;
    // A backend whose devices need no reset takes it as done.
    virtual PLX_STATUS DeviceReset(PLX_DEVICE_OBJECT* device) {
        return device && device->IsOpen ? ApiSuccess : ApiInvalidDeviceInfo;
    }
};

// The process's SDK; the simulated optical card unless setSdk installed another.
VLD_EXPORT IPciCardSdk& sdk();
// nullptr restores the simulated card. The object must outlive its installation.
VLD_EXPORT void setSdk(IPciCardSdk* s);
VLD_EXPORT IPciCardSdk& simulatedSdk();

}  // namespace vld::pci

// The SDK's entry points, as the layer calls them.
VLD_EXPORT PLX_STATUS PlxPci_DeviceFind(PLX_DEVICE_KEY* key, std::uint16_t index);
VLD_EXPORT PLX_STATUS PlxPci_DeviceOpen(PLX_DEVICE_KEY* key, PLX_DEVICE_OBJECT* device);
VLD_EXPORT PLX_STATUS PlxPci_DeviceClose(PLX_DEVICE_OBJECT* device);
VLD_EXPORT PLX_STATUS PlxPci_DeviceReset(PLX_DEVICE_OBJECT* device);
VLD_EXPORT PLX_STATUS PlxPci_PciBarMap(PLX_DEVICE_OBJECT* device, std::uint8_t bar, vld::pci::IRegisterFile** registers);
VLD_EXPORT PLX_STATUS PlxPci_PciBarUnmap(PLX_DEVICE_OBJECT* device, vld::pci::IRegisterFile** registers);
VLD_EXPORT PLX_STATUS PlxPci_CommonBufferProperties(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem);
VLD_EXPORT PLX_STATUS PlxPci_CommonBufferMap(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem);
VLD_EXPORT PLX_STATUS PlxPci_CommonBufferUnmap(PLX_DEVICE_OBJECT* device, PLX_PHYSICAL_MEM* mem);
VLD_EXPORT PLX_STATUS PlxPci_DmaChannelOpen(PLX_DEVICE_OBJECT* device, std::uint8_t channel, const PLX_DMA_PROP* prop);
VLD_EXPORT PLX_STATUS PlxPci_DmaTransferBlock(PLX_DEVICE_OBJECT* device, std::uint8_t channel,
                                               const PLX_DMA_PARAMS* params, std::uint64_t timeoutMs);
VLD_EXPORT PLX_STATUS PlxPci_DmaChannelClose(PLX_DEVICE_OBJECT* device, std::uint8_t channel);
