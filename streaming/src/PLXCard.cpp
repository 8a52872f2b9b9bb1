// Finding and opening a streaming card through the PCI card SDK.
#include <cstdio>

#include "VQ8eInternal.h"

// Matches the SDK's devices against a table of known ids and brings up one streaming card in
// steps, each needing the one before. The open path searches first, then acquires the device, its
// registers and the common buffer. A step that fails returns at once and leaves what was already
// acquired to the destructor, which tests each resource separately.
const PLXCardId plxCardTable[] = {
    {0x4550, 0x9054, 1},
    {0x4550, 0x0854, 2},
    {0, 0, 0},
};

PLXCard::PLXCard() = default;

PLXCard::~PLXCard() {
    if (m_bufferAddress) {
        // The mapped address is kept apart from the buffer properties, so it is put back into a
        // copy for the unmap call. Both unmaps need the device still open, so the close comes
        // last.
        PLX_PHYSICAL_MEM mem = m_buffer;
        mem.UserAddr = reinterpret_cast<std::uint64_t>(m_bufferAddress);
        PlxPci_CommonBufferUnmap(&m_device, &mem);
    }
    if (m_bar2)
        PlxPci_PciBarUnmap(&m_device, &m_bar2);
    if (m_device.IsOpen)
        PlxPci_DeviceClose(&m_device);
}

int PLXCard::findCard(int n, PLX_DEVICE_KEY* key, int* type) {
    const int wanted = type ? *type : 0;
    int counted = 0;
    // The SDK numbers its devices from 0 and fails past the last one.
    for (unsigned number = 0; number <= 0xFFFF; ++number) {
        PLX_DEVICE_KEY k;   // every field "any"
        k.bus = k.slot = k.function = 0xFF;
        if (PlxPci_DeviceFind(&k, static_cast<std::uint16_t>(number)) != ApiSuccess)
            break;
        for (const PLXCardId* id = plxCardTable; id->vendor; ++id) {
            if (id->vendor != k.VendorId || id->device != k.DeviceId || (wanted && id->type != wanted))
                continue;
            // With types 1, 2, 2 on the bus, type 2 wanted and n = 1, the first is passed over,
            // the second raises the count to 1 and the third matches. For n = -1 this is never
            // true, so the walk runs to the end.
            if (n == counted) {
                if (key)
                    *key = k;
                if (type)
                    *type = id->type;
                return 1;
            }
            ++counted;
            break;
        }
    }
    return n == -1 ? counted : 0;
}

bool PLXCard::open(int n) {
    PLX_DEVICE_KEY key;
    int type = kStreamingCard;
    if (n < 0 || !findCard(n, &key, &type)) {
        std::printf("Failed to find card %d\n", n);
        return false;
    }
    // Card 3 uses slices 6 and 7; card 4 would need 8 and 9, past the last slice.
    if (n >= kMaxCards) {
        std::printf("Card %d has no slice in the common buffer (%d cards at most)\n", n, kMaxCards);
        return false;
    }
    if (PlxPci_DeviceOpen(&key, &m_device) != ApiSuccess) {
        std::printf("PlxPci_DeviceOpen failed\n");
        return false;
    }
    if (PlxPci_DeviceReset(&m_device) != ApiSuccess) {
        std::printf("PlxPci_DeviceReset failed\n");
        return false;
    }
    vld::pci::IRegisterFile* bar2 = nullptr;
    if (PlxPci_PciBarMap(&m_device, 2, &bar2) != ApiSuccess || !bar2) {
        std::printf("PlxPci_PciBarMap failed\n");
        return false;
    }
    m_bar2 = bar2;
    if (PlxPci_CommonBufferProperties(&m_device, &m_buffer) != ApiSuccess) {
        std::printf("PlxPci_CommonBufferProperties failed\n");
        return false;
    }
    PLX_PHYSICAL_MEM mem = m_buffer;
    if (PlxPci_CommonBufferMap(&m_device, &mem) != ApiSuccess || mem.UserAddr == 0) {
        std::printf("PlxPci_CommonBufferMap failed\n");
        return false;
    }
    m_bufferAddress = reinterpret_cast<std::uint8_t*>(mem.UserAddr);
    // Set only after every step has succeeded, so the index stays -1 after a failed first open.
    m_index = n;
    m_type = type;
    return true;
}
