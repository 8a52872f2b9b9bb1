/*
 * Reads one rack of a device bus and turns the result into what a panel shows and offers. Query
 * must run first: it fills the position and processor records that painting, menus, details and
 * update checks then read. A slot is addressed either by rack and position (0 or 1) or by one
 * code, rack * 2 + position, so rack 3 position 1 is code 7. Firmware names are not cached:
 * NeedsUpdate and MenuPosition reach the bus again through FirmwareFileName, while Paint, Menu and
 * DspDetails use only stored records.
 */
#include "JRack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "InstallRoot.h"
#include "jDrvc.h"

namespace jbusmon {

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Arguments go straight to snprintf, so a std::string must be passed as c_str(). Text beyond 255
// characters is cut off.
template <typename... A>
std::string Format(const char* format, A... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Folds a failed call into 0, which callers treat as no rack present.
int RackVersion(int rack) {
    const int v = jBusGetDeviceVersion(0, rack);
    return CallFailed(v) ? 0 : v;
}

}  // namespace

// Splits the code back into rack and position: 7 gives rack 3, position 1. An id of 0 means that
// nothing was found.
DeviceAt DeviceAtCode(int code) {
    DeviceAt d;
    const int rack = code >> 1, position = code & 1;
    char name[64] = {};
    int number = 0;
    d.id = jBusDeviceAt(rack, position, name, &number);
    if (CallFailed(d.id))
        d.id = 0;
    if (d.id != 0) {
        d.model = name;
        d.number = number;
    } else if (MultiProcessorRackVersion(RackVersion(rack))) {
        // A multiprocessor rack whose device does not answer still gets a placeholder, so
        // FirmwareFileName can match its "KW" prefix and offer an image.
        d = {50, "KW?", rack};
    }
    return d;
}

std::string FirmwareFileName(int code) {
    // Code 0 yields no name; OpenProgrammer also passes 0 when it hands over no device.
    if (code <= 0)
        return {};
    const DeviceAt d = DeviceAtCode(code);
    const std::string& m = d.model;
    if (StartsWith(m, "KQ"))
        return "KQn.dxe";
    // The rack's version counts as well as the name, so a device with another name in a
    // multiprocessor rack also gets the KW image. This test therefore has to precede the exact
    // names below.
    if (StartsWith(m, "KW") || (d.id != 0 && MultiProcessorRackVersion(RackVersion(code >> 1))))
        return "KWn.dxe";
    if (m == "KT2") {
        // Two images exist for this model, and only a fresh version query tells them apart: above
        // 100 selects KT21. A failed query falls back to KT2.
        const int v = jBusGetDeviceVersion(d.id, d.number);
        return !CallFailed(v) && v > 100 ? "KT21.dxe" : "KT2.dxe";
    }
    if (m == "KY2")
        return "KY2Pod.dxe";
    if (m == "KE16")
        return "KE16.dxe";
    if (m == "KD8")
        return "KD8.dxe";
    if (m == "KJ1" || m == "KJ2")
        return "KJX.dxe";
    return {};
}

std::string FirmwareFolder() {
    std::string folder = vld::toolbox::installRoot();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "TAvixEx/KTProg";
}

// A tolerance of 0 demands the exact firmware version, 1 accepts a neighbouring one, and a
// negative value skips that comparison, leaving only the agreement between processors. Empty
// positions count as up to date, H21 never does.
bool UpToDate(const PositionRecord& p, int tolerance) {
    if (!p.valid())
        return true;
    if (p.model() == "H21")
        return false;
    auto near = [tolerance](int v) { return tolerance < 0 || std::abs(v - kFirmwareVersion) <= tolerance; };
    if (!p.multi)
        return p.version == -1 || near(p.version);
    // Processors without a version are skipped; the others must be near the firmware version and
    // equal to each other. Versions 7, -1, 7 agree, but 7 and 8 fail even with a tolerance of 1.
    int seen = -1;
    for (const ProcessorRecord& r : p.processors) {
        if (r.version == -1)
            continue;
        if (!near(r.version) || (seen != -1 && r.version != seen))
            return false;
        seen = r.version;
    }
    return true;
}

// Only an unbroken run of low bits is a good mask: 7 (binary 111) gives 3 DSPs, while 5 (binary
// 101) has a gap and gives the error text, as does 0. The colour pointer may be null.
std::string MaskText(int mask, std::uint32_t* rgb) {
    for (int n = 1; n <= 8; ++n)
        if (mask == (1 << n) - 1) {
            if (rgb)
                *rgb = kLightCyan;
            return n == 1 ? std::string("{ 1 DSP }") : Format("{ %d DSPs }", n);
        }
    if (rgb)
        *rgb = kErrorRed;
    return "{ DSP ERROR }";
}

void JRack::Clear() {
    m_positions.clear();
    m_multi = false;
    m_mask = 0;
    m_rackVersion = 0;
    std::fill(std::begin(m_stats), std::end(m_stats), 0u);
}

int JRack::Query(bool showStatistics, bool showVersion) {
    Clear();
    m_showStatistics = showStatistics;
    m_showVersion = showVersion;
    m_rackVersion = RackVersion(m_rack);
    if (m_rackVersion == 0)
        return 0;
    if (MultiProcessorRackVersion(m_rackVersion)) {
        m_multi = true;
        m_mask = jBusGetDevInfo(m_rack, 0);
    }
    for (int position = 0; position < 2; ++position) {
        PositionRecord rec;
        char name[64] = {};
        int number = 0;
        int id = jBusDeviceAt(m_rack, position, name, &number);
        if (CallFailed(id))
            id = 0;
        if (id != 0) {
            int v = jBusGetDeviceVersion(id, number);
            if (CallFailed(v)) {
                // Versions above 100 carry an offset: 150 becomes 50, but 120 would become 20,
                // which is below 40 and so is stored as 100.
                v = -1;
            } else if (v > 100) {
                v -= 100;
                if (v < 40)
                    v = 100;
            }
            rec.name = Format("%s_%d", name, number);
            if (id >= 50)
                m_multi = true;
            else
                rec.version = v;
        } else if (!m_multi) {
            // The empty record keeps the vector index equal to the position, which the other
            // methods rely on.
            m_positions.push_back(rec);
            continue;
        } else {
            rec.name = Format("KW?_%d", m_rack);
            rec.version = 0;
        }
        if ((position == 0 && m_multi) || id >= 50) {
            m_mask = jBusGetDevInfo(m_rack, 0);
            const std::string model = rec.model();
            // Any mask bit above the lowest four also forces eight entries, so that no present
            // processor is dropped.
            const int count = StartsWith(model, "KW2") || StartsWith(model, "H21") || m_mask > 15 ? 8 : 4;
            for (int j = 0; j < count; ++j) {
                ProcessorRecord r;
                if (m_mask & (1 << j)) {
                    if (model == "H21") {
                        r = {65, 0, 0};
                    } else if (rec.version == 0) {
                        r = {0, 0, 0};
                    } else {
                        // The processor has to be picked before the version call, which takes the
                        // same id and number for each one. The returned word is then split: 0x2305
                        // gives version 5 and the fields 3 and 2.
                        jBusPickDSP(id, number, j);
                        const int w = jBusGetDeviceVersion(id, number);
                        r = {w & 0xFF, (w >> 8) & 0xF, (w >> 12) & 0xF};
                    }
                    // The first present processor supplies the version shown for the whole device.
                    if (rec.version == -1)
                        rec.version = r.version;
                }
                // Absent processors are stored too, so the index stays the processor number.
                rec.processors.push_back(r);
            }
        }
        m_positions.push_back(rec);
    }
    // Done after the loop because a device at position 1 can still turn the rack into a
    // multiprocessor one after position 0 was recorded.
    for (PositionRecord& p : m_positions)
        p.multi = m_multi;
    if (m_showStatistics) {
        int in = 0, out = 0, err = 0;
        jBusGetRackStats(m_rack, &in, &out, &err);
        m_stats[0] = static_cast<std::uint32_t>(in);
        m_stats[1] = static_cast<std::uint32_t>(out);
        m_stats[2] = static_cast<std::uint32_t>(err);
    }
    return m_rackVersion;
}

// Compares with tolerance 0, whereas Paint allows 1: a device one version off is drawn as current
// yet still counts as needing an update. The bus is asked for the image name only if the version
// differs.
bool JRack::NeedsUpdate(int position) const {
    if (position < 0 || position >= static_cast<int>(m_positions.size()))
        return false;
    return !UpToDate(m_positions[static_cast<std::size_t>(position)], 0) &&
           !FirmwareFileName(m_rack * 2 + position).empty();
}

bool JRack::AnyUpdateNeeded() const {
    for (int p = 0; p < static_cast<int>(m_positions.size()); ++p)
        if (NeedsUpdate(p))
            return true;
    return false;
}

bool JRack::Testable() const {
    return std::any_of(m_positions.begin(), m_positions.end(),
                       [](const PositionRecord& p) { return p.valid() && p.model() != "H21"; });
}

int JRack::picture() const {
    if (m_multi)
        return kPictureMulti;
    return !m_positions.empty() && StartsWith(m_positions[0].model(), "KJ") ? kPictureKJ : kPictureRack;
}

std::vector<TextItem> JRack::Paint(int textHeight) const {
    std::vector<TextItem> items;
    const int panelHeight = height();
    int x = m_multi ? 31 : 23;
    for (std::size_t i = 0; i < m_positions.size(); ++i) {
        const PositionRecord& p = m_positions[i];
        const int w = i == 0 ? 104 : 102;
        TextItem t;
        t.x = x, t.y = 0, t.width = w, t.height = panelHeight;
        // Advanced before any skip, so an undrawn first position does not shift the second: it
        // starts at 23 + 104 = 127, or 135 on a multiprocessor rack.
        x += w;
        // The second slot of a multiprocessor rack shows the processor mask instead of a device
        // name.
        if (m_multi && i == 1) {
            t.text = MaskText(m_mask, &t.rgb);
        } else if (p.version == -1) {
            continue;
        } else if (p.model() == "H21") {
            t.text = p.name, t.rgb = kRed;
        } else if (p.model() == "VE5") {
            t.text = p.name, t.rgb = kWhite;
        } else if (UpToDate(p, 1)) {
            t.text = Format("%s  (v%1d)", p.name.c_str(), p.version), t.rgb = kWhite;
        } else {
            t.text = Format("%s  <v%1d>", p.name.c_str(), p.version), t.rgb = kRed;
        }
        items.push_back(t);
    }
    // The rack number and, on request, the statistics and the rack's version, in black.
    const int left = kPictureWidth + 3;
    // With a panel 40 high and text 14 high, the box is max(14, 20) - 1 = 19 high and the second
    // line starts at 17, overlapping the first by two pixels.
    const int boxHeight = std::max(textHeight, panelHeight / 2) - 1;
    int top = 0;
    items.push_back({Format("#%d", m_rack), left, top, 32, boxHeight, kBlack, TextItem::Align::BottomLeft});
    if (m_showStatistics)
        items.push_back({Format("In: %8dmb   Out: %8dmb", static_cast<int>(m_stats[0]), static_cast<int>(m_stats[1])),
                         left + 32 + 9, top, 200, boxHeight, kBlack, TextItem::Align::BottomLeft});
    top += boxHeight - 2;
    if (m_showVersion)
        items.push_back({Format("(v%d)", m_rackVersion), left, top, 32, boxHeight, kBlack, TextItem::Align::BottomLeft});
    if (m_showStatistics)
        items.push_back({Format("Err: %4d", static_cast<int>(m_stats[2])), left + 32 + 9, top, 200, boxHeight, kBlack,
                         TextItem::Align::BottomLeft});
    return items;
}

// KQ and KW devices take the whole width, so a click anywhere on them means position 0.
int JRack::MenuPosition(int x) const {
    const std::string file = FirmwareFileName(m_rack * 2);
    // Two half-width devices: the right half chooses position 1.
    if (!StartsWith(file, "KQ") && !StartsWith(file, "KW") && x > (hotLeft() + hotRight()) / 2)
        return 1;
    return 0;
}

MenuItems JRack::Menu(int position, bool shift, bool firmwareExists, const std::string& firmwareProblem) const {
    MenuItems m;
    if (position < 0 || position >= static_cast<int>(m_positions.size()))
        return m;
    const PositionRecord& p = m_positions[static_cast<std::size_t>(position)];
    if (!p.valid())
        return m;
    const bool h21 = p.model() == "H21";
    if (shift || h21) {
        m.programmer = true;
        m.programmerText = "Program " + p.name;
    }
    // Whether the image exists matters only for H21; other devices get the entry regardless, and a
    // firmware problem then appears just in the tip. Being up to date takes precedence over that
    // tip.
    if (!h21 || firmwareExists) {
        m.update = true;
        m.updateText = "Update " + p.name;
        m.updateGrey = UpToDate(p, 0);
        if (m.updateGrey)
            m.updateTip = p.name + " is up to date.";
        else if (!firmwareProblem.empty())
            m.updateTip = "No update without a usable firmware image: " + firmwareProblem;
    }
    m.details = !p.processors.empty();
    return m;
}

std::string JRack::DspDetails(int position) const {
    std::string text = "Detected KW DSP Versions:\n";
    if (position < 0 || position >= static_cast<int>(m_positions.size()))
        return text;
    int n = 0;
    for (const ProcessorRecord& r : m_positions[static_cast<std::size_t>(position)].processors) {
        ++n;
        if (r.version == -1) {
            text += Format("    DSP %d: NOT FOUND", n);
        } else {
            static const char* const kLetters[] = {"", "", "S", "V", "P", "U", "I"};
            // Types 0 and 1 print no letter, 3 prints DSPV, and a type outside the table prints a
            // blank instead of reading past its end.
            const char* letter = r.type >= 0 && r.type <= 6 ? kLetters[r.type] : " ";
            text += Format("    DSP %d:  version = %d,  type = DSP%s", n, r.version, letter);
        }
        text += "     \n";
    }
    return text;
}

// The optical interface resets just this rack; the USB call takes no rack number. Other interfaces
// do nothing.
void JRack::Reboot(int interfaceCode) const {
    if (interfaceCode == kOptical)
        jBusHardwareReset(m_rack);
    else if (interfaceCode == kUsb)
        jStart(kUsb, 3);
}

bool JRack::OpenProgrammer(int position, bool update, bool ctrl, bool shift, int interfaceCode,
                           const ProgrammerHook& hook) const {
    if (position < 0 || position >= static_cast<int>(m_positions.size()) ||
        !m_positions[static_cast<std::size_t>(position)].valid() || !hook)
        return false;
    const int code = m_rack * 2 + position;
    // An update always preselects the device. Otherwise Ctrl alone passes code 0, and Ctrl with
    // Shift passes the code without preselecting it.
    const bool preselected = update || !ctrl;
    return hook(interfaceCode, preselected || shift ? code : 0, preselected, update);
}

std::string JRack::DisagreementMessage(int position) const {
    if (!m_multi || position < 0 || position >= static_cast<int>(m_positions.size()))
        return {};
    const PositionRecord& p = m_positions[static_cast<std::size_t>(position)];
    // The negative tolerance leaves the firmware version out, so processors that agree on an old
    // version give no message.
    if (UpToDate(p, -1))
        return {};
    return Format("The DSPs within the %s device do not all report the same version\nnumber.  This could indicate "
                  "a hardware fault.  Please contact VLD\nto report this problem.",
                  p.name.c_str());
}

}  // namespace jbusmon
