// The rack file: JSON describing racks, their interfaces and their devices.
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "vld/sim/simulator.h"
#include "vld/wholefile.h"

namespace vld::sim {

namespace {

using nlohmann::json;

// What a streaming card sends of its own unless the rack file says otherwise.
constexpr int kStreamingFramesPerSecond = 1000;

// A missing key and an explicit null both give the fallback. A value of the wrong type makes
// get<T>() throw, which parseConfig() turns into its error text.
template <typename T>
T get(const json& j, const char* key, T fallback) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return fallback;
    return it->get<T>();
}

// A whole number of the file; a fraction is cut, a value beyond 64 bits refused.
std::int64_t integer(const json& v) {
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Both bounds are exact doubles (-2^63 and 2^63). The upper one is excluded because 2^63
        // itself does not fit, and casting a double outside the range is undefined. Written as a
        // negation, the test also refuses NaN.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            throw std::out_of_range("number out of range");
        return static_cast<std::int64_t>(d);
    }
    return v.get<std::int64_t>();
}

// Accepts a number or a text such as "0x0102".
std::int64_t number(const json& j, const char* key, std::int64_t fallback) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return fallback;
    // Base 0 lets the prefix choose: "0x0102" gives 258, "10" gives 10 and "010" is octal 8. Text
    // that is no number throws, as does one too large for 64 bits.
    if (it->is_string())
        return std::stoll(it->get<std::string>(), nullptr, 0);
    return integer(*it);
}

// Lays the keys found in j over a copy of base. parseConfig() uses it in two layers: a device's
// keys over the built-in defaults, then each processorList entry over the device's result, so an
// entry names only what differs.
ProcessorConfig readProcessor(const json& j, const ProcessorConfig& base) {
    ProcessorConfig p = base;
    p.rateCode = static_cast<int>(number(j, "rateCode", p.rateCode));
    p.status = static_cast<std::uint16_t>(number(j, "status", p.status));
    p.cycleUsage = static_cast<std::uint16_t>(number(j, "cycleUsage", p.cycleUsage));
    p.dmWords = static_cast<std::uint32_t>(number(j, "dmWords", p.dmWords));
    p.pmWords = static_cast<std::uint32_t>(number(j, "pmWords", p.pmWords));
    p.xmWords = static_cast<std::uint32_t>(number(j, "xmWords", p.xmWords));
    return p;
}

// Hands ok back so that checks can be chained with ||. The chain stops at the first failure, and
// that one's text is what error keeps. A null error is allowed.
bool check(bool ok, const std::string& what, std::string* error) {
    if (!ok && error)
        *error = what;
    return ok;
}

}  // namespace

// Gives a whole Config or nothing. The library's exceptions and the range checks both end in
// nullopt with the reason in error; on success error is left untouched.
std::optional<Config> parseConfig(std::string_view text, std::string* error) {
    try {
        json root = json::parse(text);
        Config cfg;
        if (auto c = root.find("card"); c != root.end()) {
            cfg.card.present = get<bool>(*c, "present", true);
            cfg.card.dma = get<bool>(*c, "dma", true);
            cfg.card.fault = get<bool>(*c, "fault", false);
            // Four bits are kept because the card's status register has four for the version (bits
            // 16-19): 0x12 becomes 2.
            cfg.card.version = static_cast<std::uint8_t>(number(*c, "version", 1) & 0xF);
        }
        // Without this section the Config defaults stand. An empty section already means one card,
        // 65536 bytes and 1000 frames a second.
        if (auto s = root.find("streamingCards"); s != root.end()) {
            cfg.streaming.cards = static_cast<int>(number(*s, "count", 1));
            const std::int64_t bytes = number(*s, "bufferBytes", 65536);
            const std::int64_t rate = number(*s, "framesPerSecond", kStreamingFramesPerSecond);
            // Size and rate are compared as 64-bit values and narrowed only afterwards, so a huge
            // number cannot wrap into the allowed range. A multiple of 32 gives each of the eight
            // slices whole 32-bit words: 65536 bytes make slices of 8192.
            if (!check(cfg.streaming.cards >= 0 && cfg.streaming.cards <= 4, "streaming card count out of 0..4", error) ||
                !check(bytes >= 32 && bytes <= (64 << 20) && bytes % 32 == 0,
                       "streaming buffer must be a multiple of 32 bytes up to 64 MB", error) ||
                !check(rate >= 0 && rate <= 100000, "streaming frames per second out of 0..100000", error))
                return std::nullopt;
            cfg.streaming.bufferBytes = static_cast<std::uint32_t>(bytes);
            cfg.streaming.framesPerSecond = static_cast<int>(rate);
        }
        std::set<int> numbers;
        // at() throws when "racks" is absent, so the key is required, though its array may be
        // empty.
        for (const json& r : root.at("racks")) {
            RackConfig rc;
            // The default is the count of racks read so far plus one, not the next free number. If
            // the first rack is given number 2, a second one without a number also gets 2 and is
            // refused as a duplicate.
            rc.number = static_cast<int>(number(r, "number", static_cast<std::int64_t>(cfg.racks.size()) + 1));
            if (!check(rc.number >= 1 && rc.number <= 63, "rack number out of 1..63", error) ||
                !check(numbers.insert(rc.number).second, "rack number given twice", error))
                return std::nullopt;
            if (auto u = r.find("usb"); u != r.end()) {
                rc.usbNewer = get<bool>(*u, "newer", true);
                rc.usbVersion = static_cast<std::uint8_t>(number(*u, "version", 3));
            }
            if (auto g = r.find("gigabit"); g != r.end()) {
                rc.gbId = static_cast<std::uint8_t>(number(*g, "id", 3));
                // multiProcessor() is asked about rc as filled so far: the usb section and the
                // identifier are in, the devices are not.
                rc.presenceMask = static_cast<std::uint8_t>(number(*g, "mask", rc.multiProcessor() ? 0xFF : 1));
            }
            // Stands outside the gigabit block so that an identifier left at its default is
            // checked as well.
            if (!check(rc.gbId >= 1 && rc.gbId < 63, "rack identifier out of 1..62", error))
                return std::nullopt;
            rc.trigger = static_cast<int>(number(r, "trigger", 0));
            rc.sampleDivider = static_cast<std::uint16_t>(number(r, "sampleDivider", 0));
            rc.options = static_cast<std::uint16_t>(number(r, "options", 0));
            // The three counters are answered by the optical rack commands 64, 65 and 66, in this
            // order.
            if (auto s = r.find("stats"); s != r.end()) {
                if (!check(s->is_array() && s->size() == 3, "stats must hold three counters", error))
                    return std::nullopt;
                for (int i = 0; i < 3; ++i)
                    rc.stats[i] = static_cast<std::uint32_t>(integer((*s)[i]));
            }
            // Made anew for each rack, so different racks may each have a device at position 0.
            std::set<int> positions;
            for (const json& d : r.value("devices", json::array())) {
                DeviceConfig dc;
                dc.position = static_cast<int>(number(d, "position", 0));
                dc.busId = static_cast<int>(number(d, "id", 36));
                dc.extended = get<bool>(d, "extended", false);
                dc.version = static_cast<std::uint16_t>(number(d, "version", 0x0100));
                if (!check(dc.position == 0 || dc.position == 1, "device position must be 0 or 1", error) ||
                    !check(positions.insert(dc.position).second, "two devices at one position", error) ||
                    !check(dc.busId >= 1 && dc.busId <= 62, "bus device identifier out of 1..62", error))
                    return std::nullopt;
                // The device's own processor keys serve as the template for all its processors.
                ProcessorConfig base = readProcessor(d, ProcessorConfig{});
                // An identifier of 50 or more means eight processors unless the file says
                // otherwise: 50 gives 8, 36 gives 1.
                int count = static_cast<int>(number(d, "processors", dc.busId >= 50 ? 8 : 1));
                if (!check(count >= 1 && count <= 8, "processor count out of 1..8", error))
                    return std::nullopt;
                dc.processors.assign(static_cast<std::size_t>(count), base);
                // The list takes the place of the count: three entries in a device with
                // "processors" 8 leave three processors.
                if (auto ps = d.find("processorList"); ps != d.end()) {
                    if (!check(ps->is_array() && ps->size() <= 8, "processorList holds at most 8", error))
                        return std::nullopt;
                    dc.processors.clear();
                    for (const json& p : *ps)
                        dc.processors.push_back(readProcessor(p, base));
                }
                rc.devices.push_back(std::move(dc));
            }
            // Comes after the device loop because positions must be complete. OpticalCard::route()
            // masks the rack with 0xF, so a rack numbered 16 would be looked up as 0.
            if (rc.multiProcessor()) {
                // The per-processor destination carries the rack in four bits and no position.
                if (!check(rc.number <= 15, "a multi-processor rack must be numbered 15 or less", error) ||
                    !check(positions.count(1) == 0, "a multi-processor rack has position 0 only", error))
                    return std::nullopt;
            }
            cfg.racks.push_back(std::move(rc));
        }
        return cfg;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

// Reads at most 16 MB and leaves all checking of the content to parseConfig(). Only a failed read
// puts the path into the error text.
std::optional<Config> loadConfig(const std::string& path, std::string* error) {
    // A rack file runs to kilobytes; a pipe or a folder named in its place is not waited on.
    std::string why;
    const std::optional<std::string> text = vld::files::ReadWholeFile(path, &why, std::uintmax_t(16) << 20);
    if (!text) {
        if (error)
            *error = "cannot open " + path + ": " + why;
        return std::nullopt;
    }
    return parseConfig(*text, error);
}

// Builds its racks directly, without parseConfig()'s checks, so a change here must keep the same
// rules by hand: unique rack numbers, one device per position, and a multi-processor rack numbered
// 15 or less with position 0 only.
Config defaultConfig() {
    Config cfg;
    RackConfig r1;
    r1.number = 1;
    r1.usbVersion = 3;
    r1.gbId = 3;
    r1.presenceMask = 1;
    DeviceConfig dsp;
    dsp.position = 0;
    dsp.busId = 36;
    dsp.extended = true;
    dsp.version = 0x0105;
    dsp.processors = {ProcessorConfig{}};
    DeviceConfig att;
    att.position = 1;
    att.busId = 33;
    att.version = 0x0101;
    r1.devices = {dsp, att};

    RackConfig r2;
    r2.number = 2;
    r2.usbVersion = 17;
    r2.gbId = 17;
    r2.presenceMask = 0xFF;
    DeviceConfig multi;
    multi.position = 0;
    multi.busId = 50;
    multi.version = 0x0200;
    // Eight processors is also what parseConfig() gives a device with identifier 50 by default.
    multi.processors.assign(8, ProcessorConfig{});
    r2.devices = {multi};
    cfg.racks = {r1, r2};
    // The same values as an empty "streamingCards" section in a rack file.
    cfg.streaming = {.cards = 1, .bufferBytes = 65536, .framesPerSecond = kStreamingFramesPerSecond};
    return cfg;
}

}  // namespace vld::sim
