/*
 * Holds one macro variable as typed data and converts it to and from "KEY=value;" lines. Reading
 * goes through ApplyText, which collects the items, settles the type, then stores and converts the
 * value; writing goes through AppendText and AppendItem into a string the caller passes in. m_held
 * tells which of m_text, m_int and m_double is current, and the getters convert from that one on
 * demand. Names change through SetName and SetPhantom, so that an owning list can keep its lookup
 * indexes in step.
 */
#include "vld/macros/smartvalue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "textform.h"
#include "vld/numtext.h"

using namespace vld::macros::detail;

IMPLEMENT_DYNAMIC(CSmartValue, CObject)

namespace {

// The keys of the text form, in the order a full line writes them.
enum Key { kName, kGroupId, kType, kValue, kMinVal, kMaxVal, kHide, kDisable, kOpList, kPhantomName,
           // kUnknown equals kKeyCount, one past the last valid index, so it must be ruled out
           // before a Key indexes an array.
           kInCommon, kHelpString, kKeyCount, kUnknown = kKeyCount };

// Indexed by Key, so both orders must change together; "*" writes the items in this order, and a
// swap would alter the stored text.
constexpr std::string_view kKeyNames[kKeyCount] = {"NAME", "GROUPID", "TYPE", "VALUE", "MINVAL", "MAXVAL",
                                                   "HIDE", "DISABLE", "OPLIST", "PHANTOMNAME", "INCOMMON",
                                                   "HELPSTRING"};

// The match is exact and case-sensitive. The size check bounds the search to the shortest key,
// NAME with 4 letters, and the longest, PHANTOMNAME with 11, and keeps key[0] valid for an empty
// key.
Key KeyOf(std::string_view key) {
    // Keys differ in length or first letter but for NAME/HIDE and MINVAL/MAXVAL.
    if (key.size() < 4 || key.size() > 11) return kUnknown;
    for (int k = 0; k < kKeyCount; ++k)
        if (kKeyNames[k].size() == key.size() && kKeyNames[k][0] == key[0] && kKeyNames[k] == key)
            return static_cast<Key>(k);
    return kUnknown;
}

// The types whose lines may set MINVAL and MAXVAL; for other types ApplyText leaves the limits as
// they are.
bool IsNumericType(char t) { return t == 'D' || t == 'L' || t == 'C'; }

// Numbers are written with seven significant digits, or as many more as the value needs to read
// back the same.
std::string NumberText(double v) { return vld::text::FormatShortest(v, 7); }
CString Number(double v) { return CString(NumberText(v)); }

// A double as the 32-bit integer the value would hold: truncated, saturated, NaN as 0.
int ToInt(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    // The limits are tested before the cast because casting a double outside the int range is
    // undefined. In range, the cast drops the fraction: 3.9 gives 3 and -3.9 gives -3.
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace

// Does not report the name to the owner: CSmartList::AddLine enters it in the index itself.
CSmartValue::CSmartValue(const CString& name, CSmartList* owner) : m_name(name), m_owner(owner) {}

CSmartValue::~CSmartValue() = default;

// Stops at the first match and leaves value untouched when there is none, so the caller must look
// at the result.
bool CSmartValue::FindItem(const CString& key, const CString& text, CString& value) {
    const std::string_view wanted = key.str();
    bool found = false;
    ForEachItem(text.str(), [&](std::string_view k, std::string_view v, std::string_view) {
        if (k != wanted) return true;
        value = CString(v);
        found = true;
        return false;
    });
    return found;
}

// Passes no rawGroup, so a changed GROUPID does not reach the owner's group list;
// CSmartList::RemoveGroup relies on this while it holds an iterator into that list.
void CSmartValue::SetFromText(const CString& text) { ApplyText(text.str()); }

// rawGroup receives a view into text, valid only as long as the caller's text, and is left alone
// when the result is false.
bool CSmartValue::ApplyText(std::string_view text, std::string_view* rawGroup) {
    // One pass collects the first item of every known key; applying them in the fixed order
    // below lets TYPE govern the conversions of the same line.
    std::string_view items[kKeyCount];
    bool present[kKeyCount] = {};
    bool grouped = false;
    ForEachItem(text, [&](std::string_view k, std::string_view v, std::string_view piece) {
        // The GROUPID the list reads for its groups: untrimmed, the first item that begins
        // exactly with the key.
        if (rawGroup && !grouped && piece.starts_with("GROUPID=")) {
            grouped = true;
            *rawGroup = piece.substr(8);
        }
        const Key key = KeyOf(k);
        // A repeated key is ignored: "VALUE=1;VALUE=2;" applies 1.
        if (key != kUnknown && !present[key]) {
            present[key] = true;
            items[key] = v;
        }
        return true;
    });

    if (present[kName] && items[kName] != m_name.str()) SetName(CString(items[kName]));
    // A line can only switch this flag on; "INCOMMON=F;" leaves it as it is, unlike HIDE, which
    // goes both ways.
    if (present[kInCommon] && items[kInCommon] == "T") m_inCommon = true;
    if (present[kPhantomName]) SetPhantom(true, CString(items[kPhantomName]));
    // Only the first letter counts, and an empty item keeps the current type. This must come
    // before the limits and the value, which both depend on m_type.
    if (present[kType] && !items[kType].empty()) m_type = items[kType][0];
    if (present[kHide] && !items[kHide].empty()) m_hide = items[kHide][0] == 'T';
    if (present[kDisable] && !items[kDisable].empty()) m_disable = items[kDisable][0];
    if (present[kGroupId] && items[kGroupId] != m_groupId.str()) m_groupId = CString(items[kGroupId]);
    if (present[kHelpString] && items[kHelpString] != m_helpString.str()) m_helpString = CString(items[kHelpString]);
    if (IsNumericType(m_type)) {
        if (present[kMinVal] && !items[kMinVal].empty()) m_minVal = vld::text::LeadingDouble(items[kMinVal]);
        if (present[kMaxVal] && !items[kMaxVal].empty()) m_maxVal = vld::text::LeadingDouble(items[kMaxVal]);
    }
    // An empty VALUE is applied too, unlike most empty items here. Without a VALUE item the held
    // value is not converted, even if TYPE has just changed.
    if (present[kValue]) {
        // Cut to the storage, without a blank at the cut that the next read would trim.
        StoreText(TrimRight(items[kValue].substr(0, kMaxValueText)));
        ConvertByType();
    }
    if (present[kOpList] && !items[kOpList].empty()) SetOptionList(items[kOpList]);
    // Marked even when the line changed nothing, so the list's "M" filter will include this
    // variable.
    MarkChanged();
    return grouped;
}

// Leaves the value as text; callers follow with ConvertByType to bring it into the form its type
// needs.
void CSmartValue::StoreText(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(kMaxValueText)) text = text.substr(0, kMaxValueText);
    m_text = CString(text);
    m_held = Held::Text;
}

// Expects the text StoreText has just put in m_text. t is a view into m_text, so the text is
// emptied only after the number has been read.
void CSmartValue::ConvertByType() {
    const std::string_view t = m_text.str();
    switch (m_type) {
        case 'B':
            // Only "T" is yes; "F" and anything else no.
            m_int = !t.empty() && t[0] == 'T' ? 1 : 0;
            break;
        case 'C':
        case 'L':
        case 'O':
            // For O this is the option's index, not checked against the list; GetOption gives an
            // empty text for an index outside it.
            m_int = vld::text::LeadingInt(t);
            break;
        case 'D':
            m_double = vld::text::LeadingDouble(t);
            m_held = Held::Double;
            m_text.Empty();
            return;
        default:
            return;  // text and unknown letters stay text
    }
    m_held = Held::Int;
    m_text.Empty();
}

double CSmartValue::GetNumber() const {
    switch (m_held) {
        case Held::Int: return m_int;
        case Held::Double: return m_double;
        case Held::Text: break;
    }
    return vld::text::LeadingDouble(m_text.str());
}

int CSmartValue::GetInt() const {
    switch (m_held) {
        case Held::Int: return m_int;
        case Held::Double: return ToInt(m_double);
        case Held::Text: break;
    }
    return vld::text::LeadingInt(m_text.str());
}

// For O the text differs from the written form: with options "(Red,Green)" and index 1 this gives
// "Green", while AppendValue writes 1. Likewise a converted B value shows as 1 or 0 here but is
// written as T or F.
CString CSmartValue::GetValueText() const {
    if (m_type == 'O') {
        const int index = GetInt();
        return GetOption(index);
    }
    if (m_held == Held::Text) return m_text;
    // A number shows as it is written.
    return m_held == Held::Double ? Number(m_double) : CString(std::to_string(m_int));
}

// Holds a double whatever the type is; the type matters again on writing, where an L value set to
// 2.9 is written as 2.
double CSmartValue::SetNumber(double v) {
    const double previous = GetNumber();
    m_double = v;
    m_held = Held::Double;
    m_text.Empty();
    MarkChanged();
    return previous;
}

int CSmartValue::SetInt(int v) {
    const int previous = GetInt();
    m_int = v;
    m_held = Held::Int;
    m_text.Empty();
    MarkChanged();
    return previous;
}

CString CSmartValue::SetValueText(const CString& text) {
    // Taken before any change, since for O the text depends on the index about to be replaced.
    CString previous = GetValueText();
    if (m_type == 'O') {
        // Runs over all slots, and missing ones read as empty: with two options held, an empty
        // text selects index 2.
        for (int i = 0; i < kMaxOptions; ++i) {
            if (GetOption(i) == text) {
                // Choosing one of the offered options is no edit of the value itself.
                m_int = i;
                m_held = Held::Int;
                m_text.Empty();
                return previous;
            }
        }
    }
    StoreText(text.str());
    ConvertByType();
    MarkChanged();
    return previous;
}

void CSmartValue::SetPhantomName(const CString& name) { SetPhantom(true, name); }

void CSmartValue::SetName(const CString& name) {
    if (name == m_name) return;
    const CString old = m_name;
    m_name = name;
    // The new name is already in place here, because Renamed compares the old one with m_name and
    // indexes what it finds there.
    if (m_owner) m_owner->Renamed(*this, old, m_hasPhantom, m_phantomName);
}

void CSmartValue::SetPhantom(bool has, const CString& name) {
    // Both parts are compared because an empty phantom name that is set differs from none: it is
    // indexed and written as "PHANTOMNAME=;".
    if (has == m_hasPhantom && name == m_phantomName) return;
    const bool hadPhantom = m_hasPhantom;
    const CString old = m_phantomName;
    m_hasPhantom = has;
    m_phantomName = name;
    // Passing the current m_name as the old name makes Renamed leave the name index alone.
    if (m_owner) m_owner->Renamed(*this, m_name, hadPhantom, old);
}

// Replaces the whole list. The brackets are removed by position without a check, so the text must
// have both: "(a, b ,c)" gives "a", "b" and "c".
void CSmartValue::SetOptionList(std::string_view list) {
    m_options.clear();
    std::string_view rest = TrimLeft(list);
    if (!rest.empty()) rest.remove_prefix(1);  // "("
    m_options.reserve(std::min<std::size_t>(std::count(rest.begin(), rest.end(), ',') + 1, kMaxOptions));
    std::size_t count = 0;
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos;) {
        if (count < static_cast<std::size_t>(kMaxOptions)) m_options.emplace_back(Trim(rest.substr(0, comma)));
        // Counts on past kMaxOptions, so the piece after the last comma is also dropped when the
        // list is already full.
        ++count;
        rest.remove_prefix(comma + 1);
    }
    rest = TrimRight(rest);
    if (!rest.empty()) rest.remove_suffix(1);  // ")"
    if (count < static_cast<std::size_t>(kMaxOptions)) m_options.emplace_back(Trim(rest));
}

// Returns a reference for any index, using a shared empty text outside the list; one to a stored
// option lasts only until SetOptionList runs again.
const CString& CSmartValue::GetOption(int index) const {
    static const CString none;
    return index >= 0 && static_cast<std::size_t>(index) < m_options.size() ? m_options[static_cast<std::size_t>(index)]
                                                                              : none;
}

// Gaps before the last filled option count: "(a,,b)" gives 3, "(a,,)" gives 1 and "()" gives 0.
int CSmartValue::GetOptionCount() const {
    int n = static_cast<int>(m_options.size());
    while (n > 0 && m_options[static_cast<std::size_t>(n - 1)].IsEmpty()) --n;
    return n;
}

void CSmartValue::AppendValue(std::string& out) const {
    switch (m_type) {
        case 'B': out += GetInt() ? 'T' : 'F'; break;
        case 'C':
        case 'L':
        case 'O': {
            // The longest int, -2147483648, takes 11 characters; to_chars writes no terminator, so
            // r.ptr marks the end.
            char buf[16];
            const auto r = std::to_chars(buf, buf + sizeof buf, GetInt());
            out.append(buf, r.ptr);
            break;
        }
        case 'D': out += NumberText(GetNumber()); break;
        // A T value holds a number after SetNumber or SetInt, and is then written as that number's
        // text.
        case 'T': out += m_held == Held::Text ? m_text.str() : GetValueText().str(); break;
        // With no type or an unknown letter the item stays "VALUE=;", though GetValueText still
        // returns the held text.
        default: break;
    }
}

void CSmartValue::AppendItem(std::string& out, std::string_view key) const {
    const int k = KeyOf(key);
    if (k == kPhantomName && !m_hasPhantom) return;  // no phantom name, no item
    out.append(key).append(1, '=');
    switch (k) {
        case kName: out += m_name.str(); break;
        case kGroupId: out += m_groupId.str(); break;
        case kType: if (m_type) out += m_type; break;
        case kValue: AppendValue(out); break;
        case kMinVal: out += NumberText(m_minVal); break;
        case kMaxVal: out += NumberText(m_maxVal); break;
        case kHide: out += m_hide ? 'T' : 'F'; break;
        case kDisable: out += m_disable; break;
        case kOpList: {
            out += '(';
            bool first = true;
            for (const auto& o : m_options) {
                if (o.IsEmpty()) continue;
                if (!first) out += ',';
                out += o.str();
                first = false;
            }
            out += ')';
            break;
        }
        case kPhantomName: out += m_phantomName.str(); break;
        case kInCommon: out += m_inCommon ? 'T' : 'F'; break;
        case kHelpString: out += m_helpString.str(); break;
        default: break;  // a key the form does not know: "KEY=;"
    }
    out += ';';
}

void CSmartValue::AppendText(std::string& out, std::string_view keys) const {
    if (keys == "*") {
        for (const auto k : kKeyNames) AppendItem(out, k);
        return;
    }
    for (std::size_t semi; (semi = keys.find(';')) != std::string_view::npos;) {
        AppendItem(out, Trim(keys.substr(0, semi)));
        keys.remove_prefix(semi + 1);
    }
}

CString CSmartValue::GetItemText(const CString& key) const {
    std::string out;
    AppendItem(out, Trim(key.str()));
    return CString(std::move(out));
}

CString CSmartValue::GetText(const CString& keys) const {
    std::string out;
    AppendText(out, keys.str());
    return CString(std::move(out));
}

// TYPE is not stored, so the variable must already have its type when loading, or the value is not
// converted. Loading also marks it modified.
void CSmartValue::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << GetText("NAME;VALUE;PHANTOMNAME;");
    } else {
        CString text;
        ar >> text;
        SetFromText(text);
    }
}
