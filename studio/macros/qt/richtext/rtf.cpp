#include "vld/macros/qt/rtf.h"

#include <array>
#include <cstdlib>

namespace vld::macros::rtf {

namespace {

// How deep the reader follows groups, and how many colours it keeps: beyond them the text is
// still read, in the format and colours it has.
constexpr std::size_t kMaxDepth = 100;
constexpr std::size_t kMaxColors = 256;

struct Color {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool set = false;
};

struct State {
    Format format;
    bool skip = false;      // a destination whose text is not shown
    bool colorTable = false;
    int unicodeSkip = 1;    // characters after \uN that stand in for it
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Groups whose content is no text of the document.
bool IsHiddenDestination(std::string_view word) {
    static constexpr std::array<std::string_view, 22> kWords = {
        "fonttbl", "stylesheet", "info", "pict", "header", "footer", "headerl", "headerr", "footerl", "footerr",
        "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping",
        "latentstyles", "datastore", "object", "fldinst", "filetbl"};
    for (std::string_view w : kWords)
        if (w == word) return true;
    return false;
}

class Reader {
public:
    explicit Reader(std::string_view in) : m_in(in) {}

    std::vector<Run> Read() {
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos++];
            if (c == '{') {
                Open();
            } else if (c == '}') {
                Close();
            } else if (c == '\\') {
                Control();
            } else if (c == '\r' || c == '\n') {
                // Line ends in the file are no text.
            } else if (m_state.colorTable) {
                if (c == ';') EndColor();
            } else {
                Text(c);
            }
        }
        if (!m_runs.empty() && !m_runs.back().text.empty() && m_runs.back().text.back() == '\n') {
            m_runs.back().text.pop_back();
            if (m_runs.back().text.empty()) m_runs.pop_back();
        }
        return std::move(m_runs);
    }

private:
    void Open() {
        if (m_stack.size() >= kMaxDepth) {
            ++m_overflow;
            return;
        }
        m_stack.push_back(m_state);
        m_groupStart = true;
    }

    void Close() {
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        if (m_stack.empty()) return;
        m_state = m_stack.back();
        m_stack.pop_back();
        m_groupStart = false;
    }

    void Control() {
        if (m_pos >= m_in.size()) return;
        const char c = m_in[m_pos];
        if (!IsLetter(c)) {
            ++m_pos;
            Symbol(c);
            m_groupStart = false;
            return;
        }
        const std::size_t start = m_pos;
        while (m_pos < m_in.size() && IsLetter(m_in[m_pos]) && m_pos - start < 32) ++m_pos;
        const std::string_view word = m_in.substr(start, m_pos - start);
        bool hasParam = false;
        bool negative = false;
        long param = 0;
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() && IsDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        for (int digits = 0; m_pos < m_in.size() && IsDigit(m_in[m_pos]); ++m_pos, ++digits) {
            hasParam = true;
            if (digits < 9) param = param * 10 + (m_in[m_pos] - '0');
        }
        if (negative) param = -param;
        if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;
        const bool groupStart = m_groupStart;
        m_groupStart = false;
        Word(word, hasParam, param, groupStart);
    }

    void Symbol(char c) {
        switch (c) {
        case '\\': case '{': case '}':
            Text(c);
            break;
        case '~':
            Text('\xA0');
            break;
        case '_':
            Text('-');
            break;
        case '*':
            m_state.skip = true;  // an optional destination this reader does not know
            break;
        case '\'': {
            if (m_pos + 2 > m_in.size()) {
                m_pos = m_in.size();
                return;
            }
            const int hi = HexValue(m_in[m_pos]), lo = HexValue(m_in[m_pos + 1]);
            m_pos += 2;
            if (hi >= 0 && lo >= 0) Text(static_cast<char>(hi * 16 + lo));
            break;
        }
        case '\r': case '\n':
            Text('\n');  // a backslash before a line end is a paragraph
            break;
        default:
            break;
        }
    }

    void Word(std::string_view word, bool hasParam, long param, bool groupStart) {
        Format& f = m_state.format;
        const bool on = !hasParam || param != 0;
        if (groupStart && IsHiddenDestination(word)) {
            m_state.skip = true;
        } else if (word == "colortbl") {
            m_state.colorTable = true;
            m_state.skip = true;
            m_colors.clear();
            m_pending = Color{};
        } else if (m_state.colorTable) {
            const auto v = static_cast<std::uint8_t>(param < 0 ? 0 : param > 255 ? 255 : param);
            if (word == "red") m_pending.red = v, m_pending.set = true;
            else if (word == "green") m_pending.green = v, m_pending.set = true;
            else if (word == "blue") m_pending.blue = v, m_pending.set = true;
        } else if (word == "par" || word == "line") {
            Text('\n');
        } else if (word == "tab") {
            Text('\t');
        } else if (word == "b") {
            f.bold = on;
        } else if (word == "i") {
            f.italic = on;
        } else if (word == "ul") {
            f.underline = on;
        } else if (word == "ulnone") {
            f.underline = false;
        } else if (word == "fs") {
            f.halfPoints = hasParam && param > 0 && param <= 3276 ? static_cast<int>(param) : 0;
        } else if (word == "cf") {
            const bool known = hasParam && param > 0 && static_cast<std::size_t>(param) < m_colors.size() &&
                               m_colors[static_cast<std::size_t>(param)].set;
            f.hasColor = known;
            if (known) {
                const Color& c = m_colors[static_cast<std::size_t>(param)];
                f.red = c.red, f.green = c.green, f.blue = c.blue;
            } else {
                f.red = f.green = f.blue = 0;
            }
        } else if (word == "plain") {
            f = Format{};
        } else if (word == "uc") {
            m_state.unicodeSkip = hasParam && param >= 0 && param <= 10 ? static_cast<int>(param) : 1;
        } else if (word == "u") {
            long code = param < 0 ? param + 65536 : param;
            Text(code >= 0x20 && code < 0x100 ? static_cast<char>(code) : '?');
            SkipFallback();
        }
    }

    // The characters after \uN that stand in for it in readers without Unicode.
    void SkipFallback() {
        for (int n = m_state.unicodeSkip; n > 0 && m_pos < m_in.size(); --n) {
            const char c = m_in[m_pos];
            if (c == '{' || c == '}') return;
            if (c == '\\') {
                if (m_pos + 1 < m_in.size() && m_in[m_pos + 1] == '\'') {
                    m_pos = std::min(m_in.size(), m_pos + 4);
                    continue;
                }
                return;  // a control word ends the fallback
            }
            ++m_pos;
        }
    }

    void EndColor() {
        if (m_colors.size() < kMaxColors) m_colors.push_back(m_pending);
        m_pending = Color{};
    }

    void Text(char c) {
        m_groupStart = false;
        if (m_state.skip || m_state.colorTable) return;
        if (m_runs.empty() || !(m_runs.back().format == m_state.format)) m_runs.push_back(Run{{}, m_state.format});
        m_runs.back().text += c;
    }

    std::string_view m_in;
    std::size_t m_pos = 0;
    State m_state;
    std::vector<State> m_stack;
    std::size_t m_overflow = 0;
    bool m_groupStart = false;
    std::vector<Color> m_colors;
    Color m_pending;
    std::vector<Run> m_runs;
};

}  // namespace

bool IsRtf(std::string_view text) { return text.substr(0, 5) == "{\\rtf"; }

std::vector<Run> Read(std::string_view rtf) { return Reader(rtf).Read(); }

std::string Write(const std::vector<Run>& runs) {
    // The colour table: entry 0 is the automatic colour.
    std::vector<std::array<std::uint8_t, 3>> colors;
    auto colorIndex = [&](const Format& f) -> std::size_t {
        const std::array<std::uint8_t, 3> c{f.red, f.green, f.blue};
        for (std::size_t i = 0; i < colors.size(); ++i)
            if (colors[i] == c) return i + 1;
        colors.push_back(c);
        return colors.size();
    };
    for (const Run& run : runs)
        if (run.format.hasColor) colorIndex(run.format);

    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}";
    if (!colors.empty()) {
        out += "{\\colortbl ;";
        for (const auto& c : colors)
            out += "\\red" + std::to_string(c[0]) + "\\green" + std::to_string(c[1]) + "\\blue" + std::to_string(c[2]) + ";";
        out += "}";
    }
    out += "\\uc1\\pard\\f0 ";  // the blank ends the word, so a text may begin with one
    Format current;
    for (const Run& run : runs) {
        if (run.text.empty()) continue;
        const Format& f = run.format;
        std::string words;
        if (f.halfPoints == 0 && current.halfPoints != 0) {
            // Back to the editor's own size: \plain, which resets the rest of the format too.
            words += "\\plain\\f0";
            current = Format{};
        }
        if (f.bold != current.bold) words += f.bold ? "\\b" : "\\b0";
        if (f.italic != current.italic) words += f.italic ? "\\i" : "\\i0";
        if (f.underline != current.underline) words += f.underline ? "\\ul" : "\\ulnone";
        if (f.halfPoints != current.halfPoints) words += "\\fs" + std::to_string(f.halfPoints);
        const bool sameColor = f.hasColor == current.hasColor &&
                               (!f.hasColor || (f.red == current.red && f.green == current.green && f.blue == current.blue));
        if (!sameColor) words += "\\cf" + std::to_string(f.hasColor ? colorIndex(f) : 0);
        if (!words.empty()) out += words + " ";
        current = f;
        for (const char ch : run.text) {
            const auto u = static_cast<unsigned char>(ch);
            if (ch == '\\' || ch == '{' || ch == '}') {
                out += '\\';
                out += ch;
            } else if (ch == '\n') {
                out += "\\par ";
            } else if (ch == '\t') {
                out += "\\tab ";
            } else if (u < 0x20) {
                // Other control characters have no place in a help text.
            } else if (u >= 0x80) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\'";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            } else {
                out += ch;
            }
        }
    }
    // The last paragraph ends with its own mark, as other editors write it.
    out += "\\par}";
    return out;
}

}  // namespace vld::macros::rtf
