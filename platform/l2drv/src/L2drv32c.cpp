// The older-bus driver on the simulated racks: commands go to the shared device model with
// (bus device identifier, index) addressing, replies come back in the USB convention.
#include "L2drv32c.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ArrayProcessor.h"
#include "BusDeviceNameTable.h"
#include "vld/sim/simulator.h"

namespace {

std::atomic<int> g_lockResult{1};
std::atomic<bool> g_held{false};  // the bus lock YDlock takes

vld::sim::Simulator& sim() { return vld::sim::instance(); }

// Rack actions: the control byte goes into the transcript of each rack it reaches.
void rackAction(int rack, std::uint8_t byte) {
    for (int n = 1; n <= 63; ++n) {
        if (rack != 0 && n != rack)
            continue;
        vld::sim::Rack* r = sim().rack(n);
        if (!r)
            continue;
        (byte == 1 ? r->resets : r->flushes)++;
        vld::sim::Event e;
        e.iface = vld::sim::Interface::Legacy;
        e.kind = vld::sim::EventKind::Control;
        e.rack = n;
        e.control = {byte};
        sim().record(std::move(e));
    }
}

}  // namespace

namespace vld::l2drv {
void setLockResult(int result) { g_lockResult = result; }
}  // namespace vld::l2drv

int L2init(int a, int b, int c, int d) {
    if (b & vld::l2drv::kArrayProcessorFlag)
        return vld::l2drv::openArrayProcessor(a, c, d);
    return 1;
}

int YDlock(int, int) {
    int r = g_lockResult.load();
    if (r)
        g_held = true;
    return r;
}

int YDunlock(int) {
    g_held = false;
    return 1;
}

int YD1jBusCmd(int busDeviceId, int index, int command, int argument, unsigned char* reply, const char*,
               int replySize) {
    std::uint8_t bytes[4];
    int n = reply ? std::min(replySize, 4) : 0;
    if (n > 0)
        std::memcpy(bytes, reply, static_cast<std::size_t>(n));
    if (!sim().legacyCommand(busDeviceId, index, command, static_cast<std::uint16_t>(argument), bytes))
        return 0;
    if (n > 0)
        std::memcpy(reply, bytes, static_cast<std::size_t>(n));
    return 1;
}

int YD1device(int busDeviceId, int index) {
    int rack = 0, position = 0;
    if (!sim().findDevice(busDeviceId, index, &rack, &position))
        return 0;
    return rack << 1 | position;
}

int YD1version(int busDeviceId, int index) {
    if (busDeviceId == 0) {
        vld::sim::Rack* r = sim().rack(index);
        return r ? r->cfg.usbVersion : 0;
    }
    std::uint8_t reply[4] = {0x82, 0x82, 0x82, 0x82};
    if (!sim().legacyCommand(busDeviceId, index, 131, 0, reply) || reply[1] == 0x82)
        return 0;
    return reply[2] << 8 | reply[3];
}

int YD1getdevice(int rack, int position, char* name, int* index) {
    vld::sim::Device* d = sim().device(rack, position);
    if (!d) {
        if (index)
            *index = 0;
        return 0;
    }
    int id = d->cfg.busId;
    // Devices of one kind are numbered in rack and position order.
    int n = 1;
    while (vld::sim::Device* other = sim().findDevice(id, n)) {
        if (other == d)
            break;
        ++n;
    }
    if (index)
        *index = n;
    vld::bus::CopyBusDeviceName(id, name);
    return id;
}

int YD1reset(int, int rack) {
    rackAction(rack, 1);
    return 1;
}

int YD1flush(int, int rack) {
    rackAction(rack, 2);
    return 1;
}
