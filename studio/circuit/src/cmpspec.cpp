// Reading component records from the specification files.
#include "vld/circuit/cmpspec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "scan.h"

using namespace vld::circuit;

namespace {

// Lines longer than this are refused: the format's readers take no more, and splitting one
// would misread its rest as a line of its own.
constexpr std::size_t kMaxLine = 197;
// The description of a header or port line begins after the first ':' from this column.
constexpr std::size_t kDescriptionColumn = 20;
// 'D' and 'P' parameters look for their "=default" from this column.
constexpr std::size_t kDefaultColumn = 11;
// Item texts follow the first ':' in columns 2 to this one.
constexpr std::size_t kLastItemColon = 195;

std::string_view Content(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    return line;
}

// Copies text into a field, cut to fit; false when it had to be cut.
template <std::size_t N>
bool CopyField(char (&field)[N], std::string_view text) {
    std::size_t n = std::min(text.size(), N - 1);
    if (n > 0)
        std::memcpy(field, text.data(), n);
    field[n] = '\0';
    return n == text.size();
}

std::string_view DescriptionOf(std::string_view line) {
    if (line.size() <= kDescriptionColumn)
        return {};
    auto colon = line.find(':', kDescriptionColumn);
    return colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
}

// A whole word of hexadecimal digits (an optional "0x"); the low 32 bits of its value.
bool ParseHex(std::string_view w, unsigned& out) {
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X'))
        w.remove_prefix(2);
    if (w.empty())
        return false;
    unsigned v = 0;
    for (char c : w) {
        int d = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        v = v << 4 | static_cast<unsigned>(d);
    }
    out = v;
    return true;
}

bool IsBlankLine(std::string_view content) {
    return std::all_of(content.begin(), content.end(), IsSpace);
}

}  // namespace

bool CmpSpecTextSource::ReadLine(std::string& line) {
    if (pos_ >= text_.size())
        return false;
    std::size_t end = text_.find('\n', pos_);
    std::size_t next = end == std::string::npos ? text_.size() : end + 1;
    std::size_t stop = end == std::string::npos ? text_.size() : end;
    bool hasEnd = end != std::string::npos;
    if (stop > pos_ && text_[stop - 1] == '\r')
        --stop;
    line.assign(text_, pos_, stop - pos_);
    if (hasEnd)
        line += '\n';
    pos_ = next;
    return true;
}

// ---- PortSpec

PortSpec::PortSpec()
    : m_type('U'), m_qualifier{}, m_name{}, m_minimum(0), m_maximum(0), m_default(0), m_description{},
      m_itemTexts{}, m_itemValues{} {}
PortSpec::~PortSpec() = default;

void PortSpec::Reset(char type) {
    m_type = type;
    m_qualifier[0] = '\0';
    m_name[0] = '\0';
    m_minimum = m_maximum = m_default = 0.0f;
    m_description[0] = '\0';
    // Only the first byte of each text: records are read often, and the rest is never seen.
    for (auto& text : m_itemTexts)
        text[0] = '\0';
    std::memset(m_itemValues, 0, sizeof m_itemValues);
}

CString PortSpec::GetKindPrefix() const {
    return CString(m_name, static_cast<int>(strnlen(m_name, 3)));
}

int PortSpec::Parse(const std::string& line, CmpSpecLineSource& source) {
    std::string failed;
    return ParseLines(line, source, failed) == 1 ? 1 : 0;
}

int PortSpec::ParseLines(const std::string& line, CmpSpecLineSource& source, std::string& failed) {
    std::string_view text = Content(line);
    auto refuse = [&](std::string_view l) {
        failed.assign(l);
        return 0;
    };
    m_minimum = m_maximum = m_default = 0.0f;
    if (text.size() > kMaxLine)
        return refuse(text);

    // "%s %c %s": the name, the type letter, the qualifier.
    std::size_t i = 0;
    std::string_view name = NextWord(text, i);
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (name.empty() || i >= text.size())
        return refuse(text);
    char type = text[i++];
    std::string_view qualifier = NextWord(text, i);
    if (qualifier.empty())
        return refuse(text);
    // Identity fields are never cut: a cut name would find another port.
    if (name.size() >= sizeof m_name || qualifier.size() >= sizeof m_qualifier)
        return refuse(text);
    CopyField(m_name, name);
    CopyField(m_qualifier, qualifier);
    m_type = type;
    CopyField(m_description, DescriptionOf(line));

    if (name.substr(0, 3) == "PAR") {
        if (type != 'D' && type != 'P') {
            auto open = text.find('(');
            if (open == std::string_view::npos)
                return refuse(text);
            std::size_t j = open + 1;
            if (!ScanFloat(text, j, m_default) || !ScanFloat(text, j, m_minimum) || !ScanFloat(text, j, m_maximum))
                return refuse(text);
        } else if (text.size() > kDefaultColumn) {
            auto mark = text.find_first_of(":=", kDefaultColumn);
            if (mark != std::string_view::npos && text[mark] == '=') {
                std::size_t j = mark + 1;
                if (!ScanFloat(text, j, m_default))
                    m_default = 0.0f;
            }
        }
    }

    if (m_maximum < m_minimum) {
        // An enumeration: its item lines follow.
        m_minimum = 0.0f;
        if (m_maximum > kItems + 0.5f)
            return refuse(text);   // more items than the record holds; reading on would misread them
        int count = m_maximum >= 0.5f ? static_cast<int>(std::lround(m_maximum)) : 0;
        std::string item;
        for (int k = 0; k < count; ++k) {
            if (!source.ReadLine(item))
                return -1;
            std::string_view itemText = Content(item);
            if (itemText.size() > kMaxLine || itemText.empty() || itemText[0] != '=')
                return refuse(itemText);
            std::size_t j = 1;
            int value = 0;
            if (!ScanInt(itemText, j, value))
                value = 0;
            std::size_t colon = std::string_view::npos;
            for (std::size_t c = 2; c < itemText.size() && c <= kLastItemColon; ++c)
                if (itemText[c] == ':') {
                    colon = c;
                    break;
                }
            if (colon == std::string_view::npos)
                return refuse(itemText);
            m_itemValues[k] = value;
            CopyField(m_itemTexts[k], itemText.substr(colon + 1));
        }
    }
    return 1;
}

// ---- CmpSpec

CmpSpec::CmpSpec()
    : m_class(0), m_kind(0), m_name{}, m_token{}, m_description{}, m_group{}, m_helpPage{}, m_note{} {}

CmpSpec::~CmpSpec() = default;

PortSpec* CmpSpec::FindPort(const char* prefix, int index) {
    return const_cast<PortSpec*>(static_cast<const CmpSpec*>(this)->FindPort(prefix, index));
}

const PortSpec* CmpSpec::FindPort(const char* prefix, int index) const {
    if (!prefix)
        return nullptr;
    std::string_view kind(prefix, strnlen(prefix, 3));
    if (kind.size() < 3)
        return nullptr;
    const char digit = static_cast<char>('0' + index);
    for (const PortSpec& p : m_ports)
        if (std::string_view(p.m_name, strnlen(p.m_name, 3)) == kind && p.m_name[3] == digit)
            return &p;
    return nullptr;
}

int CmpSpec::ReadRecord(CmpSpecLineSource& source, CmpSpecMessages* messages) {
    std::string line;
    do {
        if (!source.ReadLine(line))
            return 0;
    } while (line.empty() || line[0] != '>');

    for (PortSpec& p : m_ports)
        p.Reset(0);
    auto refuse = [&](std::string_view l) {
        if (messages) {
            CString m;
            m.Format("Error in CmpSpec file:\nLine: %s", std::string(l).c_str());
            messages->Message(m);
        }
        return 0;
    };

    // Header: "%s %x %s %s", the first word being '>' and the kind letter.
    std::string_view text = Content(line);
    if (text.size() > kMaxLine)
        return refuse(text);
    std::size_t i = 0;
    std::string_view first = NextWord(text, i);
    std::string_view codeWord = NextWord(text, i);
    unsigned code = 0;
    if (!ParseHex(codeWord, code))
        return 0;
    std::string_view name = NextWord(text, i);
    std::string_view token = NextWord(text, i);
    if (name.empty() || token.empty())
        return 0;
    if (name.size() >= sizeof m_name || token.size() >= sizeof m_token)
        return refuse(text);
    m_class = static_cast<unsigned char>((code >> 12) & 0xF);
    m_kind = first.size() > 1 ? first[1] : '\0';
    CopyField(m_name, name);
    CopyField(m_token, token);
    CopyField(m_description, DescriptionOf(line));
    CopyField(m_helpPage, kDefaultHelpPage);
    m_note[0] = '\0';
    const int slot = static_cast<int>(code & 0xFFF);

    int next = 0;
    std::string failed;
    for (;;) {
        if (!source.ReadLine(line))
            return 0;   // cut by the end of the file: the record is dropped
        text = Content(line);
        if (text.size() > kMaxLine)
            return refuse(text);
        if (IsBlankLine(text))
            continue;
        switch (text[0]) {
        case '^':
            return slot;
        case '~':
            CopyField(m_helpPage, text.substr(1));
            std::replace(m_helpPage, m_helpPage + std::strlen(m_helpPage), '\\', '/');
            break;
        case '!':
            CopyField(m_note, text.substr(1));
            break;
        default: {
            if (next >= kPorts)
                return refuse(text);
            int r = m_ports[next].ParseLines(line, source, failed);
            if (r < 0)
                return 0;
            if (r == 0)
                return refuse(failed);
            ++next;
        }
        }
    }
}
