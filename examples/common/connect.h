#pragma once
// What a connection that failed did not find. The device control library's Connect gives no
// reason of its own when the interface finds no rack, or the racks hold no such device: the
// bus device client is asked what is there.
#include <cstdio>
#include <string>

#include "KTco.h"
#include "jDrvc.h"
#include "steps.h"

namespace examples {

// The reason, for an interface (4 USB, 5 the optical card) and a device described for the user.
inline std::string NotFound(int interfaceCode, const std::string& device) {
    const std::string over = interfaceCode == 4 ? "over USB" : "over the optical interface";
    if (jStart(interfaceCode, 0) & 0x40000000) {
        getJ3err(nullptr);
        return "No rack was found " + over + ", so there is no " + device + ".";
    }
    std::string found;
    int count = 0;
    for (int rack = 1; rack <= 63; ++rack)
        for (int position = 0; position <= 1; ++position) {
            char name[16] = {};
            int index = 0;
            const int id = jBusDeviceAt(rack, position, name, &index);
            if (id <= 0 || (id & 0x40000000)) continue;
            char text[64];
            std::snprintf(text, sizeof text, "%s%.10s_%d in rack %d", count++ ? ", " : "", name, index, rack);
            found += text;
        }
    getJ3err(nullptr);
    if (found.empty()) return "The racks found " + over + " hold no device, so there is no " + device + ".";
    return "No " + device + " " + over + "; the racks hold " + found + ".";
}

// Connects, as one step; when the library has no reason for a failure, says what was not found.
inline bool ConnectStep(CKTco& co, bool connected, int interfaceCode, const std::string& device,
                        const std::string& what) {
    const bool told = !connected && co.HasError();
    if (Step(co, connected, what)) return true;
    if (!told) std::printf("    %s\n", NotFound(interfaceCode, device).c_str());
    return false;
}

}  // namespace examples
