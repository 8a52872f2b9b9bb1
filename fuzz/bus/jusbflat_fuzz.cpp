// jUSBflat against a hostile rack interface: every answer the driver gives (byte counts, bytes,
// descriptors) comes from the fuzzer. The layer must neither crash nor hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "jUSBflat.h"
#include "vld/clock.h"
#include "vld/usb.h"

namespace {

class HostileDriver final : public vld::usb::Driver {
public:
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    vld::usb::Handle open(std::string_view path, int* error) override {
        // The last character of the path picks the rack: '0' gives handle 1 and '2' gives 3, while
        // '3' gives 4 and is refused, as is an empty path.
        const int rack = path.empty() ? 0 : path.back() - '0' + 1;
        if (rack >= 1 && rack <= 3)
            return rack;
        if (error)
            *error = 2;
        return vld::usb::kInvalidHandle;
    }
    void close(vld::usb::Handle) override {}
    bool control(vld::usb::Handle, std::uint32_t code, const void*, std::uint32_t, void* out, std::uint32_t outSize,
                 std::uint32_t* moved) override {
        // Once the input is used up every transfer fails, so a caller that retries gets no more
        // data. The check also guards the take() below.
        if (size == 0)
            return false;
        const std::uint8_t head = take();
        // A head of 0x40 reports the whole outSize as moved; 0xF3 reports only 3 bytes.
        if (code == vld::usb::kBulkWrite) {
            *moved = head < 0xF0 ? outSize : head & 0x0F;   // now and then a short write
            return true;
        }
        if (code == vld::usb::kResetPipe || code == vld::usb::kAbortPipe)
            return head != 0xFF;
        // Reads, descriptor and frame number: a count, then that many bytes.
        std::uint32_t n = std::min<std::uint32_t>(head % 70, outSize);
        // A head of 200 gives 200 % 70 = 60 bytes, cut to outSize so the copy stays inside the
        // caller's buffer. If the input ends midway, the rest is zeros and the count stays the
        // same.
        auto* b = static_cast<std::uint8_t*>(out);
        for (std::uint32_t i = 0; i < n; ++i)
            b[i] = size ? take() : 0;
        *moved = n;
        return true;
    }

private:
    // Does not check for an end: callers must see that size is not 0 first, or it would wrap
    // around.
    std::uint8_t take() {
        --size;
        return *data++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vld::time::NoWaitSleeper noWait;
    static HostileDriver driver;
    vld::time::setSleeper(&noWait);
    vld::usb::setDriver(&driver);
    // The fuzzer's bytes last only for this call and the driver is static, so both fields are set
    // anew before jUSB_Start can reach it.
    driver.data = data;
    driver.size = size;
    jUSB_Start(3);
    for (int id = 1; id < 63; ++id)
        for (int index = 1; index <= 2; ++index) {
            // Only addresses that the layer reports as present get the device calls.
            if (!jUSB_GetDeviceAddress(id, index))
                continue;
            int reply = 0, word = 0, out = 0x01020304;
            std::vector<int> words(300, 7);
            jUSB_Cmd(id, index, 131, 0, &reply);
            jUSB_CmdEx(id, index, 45, 0x0108, &reply, &out, &word);
            jUSB_SeqSend(id, index, 47, static_cast<int>(words.size()), words.data());
            jUSB_SeqRec(id, index, 42, static_cast<int>(words.size()), words.data());
            jUSB_ExDevice(id, index);
        }
    char name[10];
    int index = 0;
    for (int rack = 0; rack <= 3; ++rack) {
        jUSB_GetDeviceAt(rack, 1, name, &index);
        jUSB_GetRackVersion(rack);
        jUSB_Trig(rack, 1, 0, 4);
    }
    jUSB_Sync(0b111);
    jUSB_Flush(0);
    jUSB_Stop();
    return 0;
}
