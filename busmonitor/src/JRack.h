#pragma once
// The rack panel's logic: the rack query, the firmware rules the device programmer shares, what
// the panel paints (as text items over the rack picture), its menu and its commands. No window
// is needed; the panel widget draws what Paint() returns.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jbusmon {

inline constexpr int kUsb = 4, kOptical = 5;

// A bus call answers the value asked for, or 0x40000000 plus an error code.
inline bool CallFailed(int result) { return (result & 0x40000000) != 0; }
inline constexpr int kFirmwareVersion = 80;
inline constexpr const char* kFirmwareVersionText = "80";

// Resource ids of the rack pictures.
inline constexpr int kPictureRack = 135, kPictureKJ = 137, kPictureMulti = 141;
// The pictures' size: wide enough for the columns (31 + 104 + 102 + 22 pixels).
inline constexpr int kPictureWidth = 260, kPictureHeight = 44;

struct ProcessorRecord {
    int version = -1;   // low byte of the processor's version word; -1 when absent
    int type = 0;       // bits 8-11
    int high = 0;       // bits 12-15
};

struct PositionRecord {
    std::string name;   // "KQ5_1", or empty
    int version = -1;   // -1 when no device
    bool multi = false; // in a multi-processor rack
    std::vector<ProcessorRecord> processors;

    std::string model() const { return name.substr(0, name.find('_')); }
    // Attenuators are never programmed.
    bool valid() const { return !model().empty() && model() != "VE5"; }
};

// ---- Rules shared with the device programmer

struct DeviceAt {
    int id = 0;
    std::string model;
    int number = 0;
};
// The device at a code (rack * 2 + position); an empty position of a multi-processor rack is
// taken as "KW?", identifier 50, numbered with the rack.
DeviceAt DeviceAtCode(int code);
// Every name FirmwareFileName gives.
inline constexpr const char* kFirmwareFiles[] = {"KQn.dxe",    "KWn.dxe",  "KT2.dxe", "KT21.dxe",
                                                 "KY2Pod.dxe", "KE16.dxe", "KD8.dxe", "KJX.dxe"};
// The firmware file of the device at a code; empty when there is none.
std::string FirmwareFileName(int code);
// The installation root followed by the firmware folder.
std::string FirmwareFolder();
// Whether a position's firmware is within tolerance of the current version (-1: only whether
// the processors agree).
bool UpToDate(const PositionRecord& p, int tolerance);
// Rack versions 15 to 19 are multi-processor racks.
inline bool MultiProcessorRackVersion(int v) { return v >= 15 && v <= 19; }

// ---- Painting

struct TextItem {
    enum class Align { Centre, BottomLeft, Left };
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
    std::uint32_t rgb = 0;   // 0xRRGGBB
    Align align = Align::Centre;
};

inline constexpr std::uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlack = 0x000000, kLightCyan = 0xC0FFFF,
                               kErrorRed = 0xFF4040;

// The text of the processor count from the presence mask: "{ 4 DSPs }", or "{ DSP ERROR }".
std::string MaskText(int mask, std::uint32_t* rgb = nullptr);

// ---- Menu

struct MenuItems {
    bool reboot = true;
    bool details = false;
    bool update = false, updateGrey = false;
    // Why the update item is greyed (its status tip); empty while it is enabled.
    std::string updateTip;
    bool programmer = false;
    std::string updateText, programmerText;
};

class JRack {
public:
    static constexpr int kCmdProgrammer = 32771, kCmdUpdate = 32772, kCmdDetails = 32773, kCmdReboot = 32774;

    explicit JRack(int rack) : m_rack(rack) {}

    int rack() const { return m_rack; }
    // Asks the rack; its version, 0 when it did not answer.
    int Query(bool showStatistics, bool showVersion);

    int rackVersion() const { return m_rackVersion; }
    bool multiProcessor() const { return m_multi; }
    int mask() const { return m_mask; }
    const std::vector<PositionRecord>& positions() const { return m_positions; }
    const std::uint32_t* statistics() const { return m_stats; }
    bool showStatistics() const { return m_showStatistics; }
    bool showVersion() const { return m_showVersion; }

    bool NeedsUpdate(int position) const;
    bool AnyUpdateNeeded() const;
    bool Testable() const;
    int picture() const;
    // The panel's size for its picture.
    int width() const { return kPictureWidth + 255 - (m_showStatistics ? 0 : 220); }
    int height() const { return kPictureHeight; }
    // The part of the panel that takes the context menu: x from 20 to picture width - 22.
    int hotLeft() const { return 20; }
    int hotRight() const { return kPictureWidth - 22; }

    // What the panel draws over its picture; textHeight is the font's line height.
    std::vector<TextItem> Paint(int textHeight) const;

    // The position a right click at x chooses, and the menu for it.
    int MenuPosition(int x) const;
    // firmwareProblem: why the position's firmware image cannot be used (empty: it can).
    MenuItems Menu(int position, bool shift, bool firmwareExists, const std::string& firmwareProblem = {}) const;
    // The "KW DSP Details" text of a position.
    std::string DspDetails(int position) const;
    // "Reboot Rack".
    void Reboot(int interfaceCode) const;
    // Opening the device programmer for a position: the hook opens it and answers whether the
    // device was programmed. Nothing happens for an invalid position.
    using ProgrammerHook = std::function<bool(int interfaceCode, int code, bool preselected, bool update)>;
    bool OpenProgrammer(int position, bool update, bool ctrl, bool shift, int interfaceCode,
                        const ProgrammerHook& hook) const;
    // After programming and a new query: the warning when the processors of a multi-processor
    // device disagree, else empty.
    std::string DisagreementMessage(int position) const;

    // For tests and the device programmer: a position set from outside.
    void SetForTest(int rackVersion, bool multi, int mask, std::vector<PositionRecord> positions) {
        m_rackVersion = rackVersion, m_multi = multi, m_mask = mask, m_positions = std::move(positions);
    }

private:
    void Clear();

    int m_rack;
    bool m_showStatistics = false, m_showVersion = false;
    int m_rackVersion = 0;
    bool m_multi = false;
    int m_mask = 0;
    std::vector<PositionRecord> m_positions;
    std::uint32_t m_stats[3] = {};
};

}  // namespace jbusmon
