#include "vld/macros/qt/rtf.h"

#include <array>
#include <cstdlib>

#include "vld/codepage.h"

namespace vld::macros::rtf {

namespace {

// How deep the reader follows groups, and how many colours it keeps: beyond them the text is
// still read, in the format and colours it has.
constexpr std::size_t kMaxDepth = 100;
// Entry 0 counts too, so a table as Write makes it has room for 255 real colours; a \cf beyond the
// kept entries gives the automatic colour.
constexpr std::size_t kMaxColors = 256;

// An entry with no component before its ';' keeps set false, and \cf to it then means the
// automatic colour instead of black.
struct Color {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool set = false;
};

// What '{' saves and '}' brings back. A setting that must end with its group belongs here and not
// in a member of Reader; skip is copied inward, so groups inside a hidden one stay hidden.
struct State {
    Format format;
    bool skip = false;      // a destination whose text is not shown
    bool colorTable = false;
    int unicodeSkip = 1;    // characters after \uN that stand in for it
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is no hex digit; Symbol tests for it before it builds a byte.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Groups whose content is no text of the document.
bool IsHiddenDestination(std::string_view word) {
    // The array size has to follow the list: a larger number would add empty entries, a smaller
    // one does not compile.
    static constexpr std::array<std::string_view, 22> kWords = {
        "fonttbl", "stylesheet", "info", "pict", "header", "footer", "headerl", "headerr", "footerl", "footerr",
        "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping",
        "latentstyles", "datastore", "object", "fldinst", "filetbl"};
    for (std::string_view w : kWords)
        if (w == word) return true;
    return false;
}

// Serves one Read only, since the runs are moved out at its end. It keeps a view of the input,
// which must outlive it.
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
                // Entries end at ';' alone; other plain characters in the table are passed over.
                if (c == ';') EndColor();
            } else {
                Text(c);
            }
        }
        // The input may end between the two halves of a pair; the first half still becomes '?'.
        EndSurrogate();
        // One line end is dropped, the mark that closes the last paragraph: "a\par b\par}" gives
        // "a\nb". If the mark had a format of its own its run is now empty and goes as well.
        if (!m_runs.empty() && !m_runs.back().text.empty() && m_runs.back().text.back() == '\n') {
            m_runs.back().text.pop_back();
            if (m_runs.back().text.empty()) m_runs.pop_back();
        }
        return std::move(m_runs);
    }

private:
    void Open() {
        if (m_stack.size() >= kMaxDepth) {
            // Groups past the limit are only counted, so their closing braces do not pop the state
            // of an outer group. With 102 opened, 100 are on the stack and the first two '}' just
            // bring this count back to 0.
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
        // A '}' without its '{' is ignored and the state stays.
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
        // A word takes at most 32 letters; what follows in a longer one is read as text.
        const std::size_t start = m_pos;
        while (m_pos < m_in.size() && IsLetter(m_in[m_pos]) && m_pos - start < 32) ++m_pos;
        const std::string_view word = m_in.substr(start, m_pos - start);
        bool hasParam = false;
        bool negative = false;
        long param = 0;
        // The minus belongs to the word only if a digit follows; otherwise it stays in the input
        // and is read as text.
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() && IsDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        for (int digits = 0; m_pos < m_in.size() && IsDigit(m_in[m_pos]); ++m_pos, ++digits) {
            hasParam = true;
            // Digits after the ninth are consumed but not added, which keeps the value within a
            // 32-bit long.
            if (digits < 9) param = param * 10 + (m_in[m_pos] - '0');
        }
        if (negative) param = -param;
        // One blank ends the word and is no text; a second one is.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;
        // Taken before the flag is cleared, as Word needs to know whether this word is the first
        // thing in its group.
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
            // An escape cut off by the end of the input uses up what is left.
            if (m_pos + 2 > m_in.size()) {
                m_pos = m_in.size();
                return;
            }
            const int hi = HexValue(m_in[m_pos]), lo = HexValue(m_in[m_pos + 1]);
            m_pos += 2;
            // \'e9 gives 14 * 16 + 9 = 0xE9, which Text decodes as Windows-1252. With a bad digit
            // both characters are consumed and nothing is shown.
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
        // A bare \b switches on and \b0 switches off.
        const bool on = !hasParam || param != 0;
        // These words hide text only as the first item of a group; the closing brace ends the
        // hiding by restoring the state.
        if (groupStart && IsHiddenDestination(word)) {
            m_state.skip = true;
        } else if (word == "colortbl") {
            m_state.colorTable = true;
            m_state.skip = true;
            m_colors.clear();
            m_pending = Color{};
        } else if (m_state.colorTable) {
            // Components are held to 0..255 before narrowing, so 300 becomes 255 and does not wrap
            // to 44.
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
            // A missing or out-of-range size becomes 0, which Write treats as the editor's own
            // size. The unit is half a point: \fs24 is 12 points.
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
            // A 16-bit unit, signed; a character beyond them comes as a pair of surrogates.
            const long code = param < 0 ? param + 65536 : param;
            if (m_highSurrogate && code >= 0xDC00 && code < 0xE000) {
                Append(0x10000 + ((m_highSurrogate - 0xD800) << 10) + static_cast<char32_t>(code - 0xDC00));
                m_highSurrogate = 0;
            } else {
                EndSurrogate();
                // Control codes, a second surrogate without a first and values outside 16 bits
                // become '?', so Append gets no code that UTF-8 cannot hold.
                const bool shown = (code >= 0x20 && code < 0xD800) || (code >= 0xE000 && code < 0x10000);
                if (code >= 0xD800 && code < 0xDC00) m_highSurrogate = static_cast<char32_t>(code);
                else Append(shown ? static_cast<char32_t>(code) : U'?');
            }
            SkipFallback();
        }
    }

    // The characters after \uN that stand in for it in readers without Unicode.
    void SkipFallback() {
        for (int n = m_state.unicodeSkip; n > 0 && m_pos < m_in.size(); --n) {
            const char c = m_in[m_pos];
            // A brace is left for the main loop, or the groups would lose their balance.
            if (c == '{' || c == '}') return;
            if (c == '\\') {
                if (m_pos + 1 < m_in.size() && m_in[m_pos + 1] == '\'') {
                    // An escaped byte such as \'e9 is four characters long but counts as one of
                    // the fallback.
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

    // A byte of the text: a Windows-1252 character.
    void Text(char c) {
        m_groupStart = false;
        EndSurrogate();
        if (static_cast<unsigned char>(c) < 0x80) Append(static_cast<char32_t>(c));
        else Put(vld::text::Cp1252ToUtf8(std::string_view(&c, 1)));
    }

    // Encodes one code point as UTF-8: 0x20AC becomes E2 82 AC. It must not call EndSurrogate,
    // which itself ends here.
    void Append(char32_t code) {
        std::string utf8;
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (code >> 18));
            utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
        Put(utf8);
    }

    void Put(const std::string& utf8) {
        if (m_state.skip || m_state.colorTable) return;
        // Runs are made when text arrives, so format words with no text between them leave no
        // empty run.
        if (m_runs.empty() || !(m_runs.back().format == m_state.format)) m_runs.push_back(Run{{}, m_state.format});
        m_runs.back().text += utf8;
    }

    // A first surrogate that no second one follows stands for a character that cannot be shown.
    void EndSurrogate() {
        if (!m_highSurrogate) return;
        m_highSurrogate = 0;
        Append(U'?');
    }

    std::string_view m_in;
    std::size_t m_pos = 0;
    State m_state;
    // Never holds more than kMaxDepth states; deeper groups are in m_overflow.
    std::vector<State> m_stack;
    std::size_t m_overflow = 0;
    bool m_groupStart = false;
    std::vector<Color> m_colors;
    Color m_pending;
    std::vector<Run> m_runs;
    char32_t m_highSurrogate = 0;
};

// The character at the start of text (not ASCII): its Windows-1252 byte where it has one, as
// the system's own editor writes it, else its 16-bit units with '?' for readers without them. A
// byte outside UTF-8 is taken as the Windows-1252 character it stands for. Returns the bytes used.
std::size_t WriteCharacter(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    char32_t code = 0;
    std::size_t used = vld::text::Utf8Sequence(text, code);
    std::string eight;
    if (used == 0) {
        // At least one byte is always used, so the loop in Write moves on even over malformed
        // text.
        used = 1;
        eight = std::string(text.substr(0, 1));
    } else {
        // The zero byte marks a character without a Windows-1252 form; a '?' here could not be
        // told from a real one.
        eight = vld::text::Utf8ToCp1252(text.substr(0, used), '\0');
    }
    if (eight.size() == 1 && eight[0] != '\0') {
        const auto u = static_cast<unsigned char>(eight[0]);
        out += "\\'";
        out += kHex[u >> 4];
        out += kHex[u & 15];
        return used;
    }
    const auto unit = [&](unsigned value) {
        out += "\\u";
        out += std::to_string(static_cast<int>(static_cast<std::int16_t>(value)));
        out += '?';
    };
    if (code >= 0x10000) {
        // The reverse of the reader's joining: 0x1F600 less 0x10000 is 0xF600, which splits into
        // 0xD83D and 0xDE00.
        unit(0xD800 + ((code - 0x10000) >> 10));
        unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        unit(code);
    }
    return used;
}

}  // namespace

// Looks at the first five characters only; a blank or line end before the brace makes it false.
bool IsRtf(std::string_view text) { return text.substr(0, 5) == "{\\rtf"; }

std::vector<Run> Read(std::string_view rtf) { return Reader(rtf).Read(); }

std::string Write(const std::vector<Run>& runs) {
    // The colour table: entry 0 is the automatic colour.
    std::vector<std::array<std::uint8_t, 3>> colors;
    // Finds a colour's number, adding it if new. The pass below adds every colour before the table
    // is written, so later calls only look up; a colour first met after that would have a number
    // the table lacks.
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
        // The lone ';' is the empty entry 0, which makes the first collected colour number 1.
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
            // The comparisons below now start from the default format, so a run that is still bold
            // gets its \b again after \plain.
            current = Format{};
        }
        if (f.bold != current.bold) words += f.bold ? "\\b" : "\\b0";
        if (f.italic != current.italic) words += f.italic ? "\\i" : "\\i0";
        if (f.underline != current.underline) words += f.underline ? "\\ul" : "\\ulnone";
        if (f.halfPoints != current.halfPoints) words += "\\fs" + std::to_string(f.halfPoints);
        const bool sameColor = f.hasColor == current.hasColor &&
                               (!f.hasColor || (f.red == current.red && f.green == current.green && f.blue == current.blue));
        if (!sameColor) words += "\\cf" + std::to_string(f.hasColor ? colorIndex(f) : 0);
        // Without the blank, text beginning with a digit or letter would join the last word: "1"
        // after \b would read as \b1.
        if (!words.empty()) out += words + " ";
        current = f;
        for (std::size_t at = 0; at < run.text.size();) {
            const char ch = run.text[at];
            const auto u = static_cast<unsigned char>(ch);
            if (u >= 0x80) {
                at += WriteCharacter(out, std::string_view(run.text).substr(at));
                continue;
            }
            ++at;
            if (ch == '\\' || ch == '{' || ch == '}') {
                out += '\\';
                out += ch;
            } else if (ch == '\n') {
                out += "\\par ";
            } else if (ch == '\t') {
                out += "\\tab ";
            } else if (u < 0x20) {
                // Other control characters have no place in a help text.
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
