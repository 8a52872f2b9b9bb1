/*
 * Builds, labels, edits, merges, draws and stores a circuit symbol whose visible texts are child
 * components found by name. A build reads the shared drawing record, then fills the fields from a
 * component spec; a load reads the same base record and then the symbol's own fields. Parameters,
 * texts and table entries are the state everything else works from: the label methods turn them
 * into child texts, and DrawPlot turns the table into traces. Changing a value does not touch the
 * drawn texts, so UpdateLabels or its axis, iterator and box counterparts must run afterwards.
 * Much of the text depends on the studio's component specs, and the code copes when there is no
 * studio or spec.
 */
#include "vld/circuit/ktsymbol.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "vld/archive.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/porttype.h"
#include "vld/codepage.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/text.h"
#include "vld/diagram/transform.h"
#include "vld/fwexcept.h"
#include "vld/numtext.h"
#include "vld/wholefile.h"

// The class schema is 0; the version of a symbol's own fields travels in the marker word that
// Serialize checks.
IMPLEMENT_SERIAL(KTSymbol, CODSymbolComponent, 0)

namespace {

constexpr COLORREF kGrey = 0xC0C0C0;
constexpr COLORREF kMacroHop = 0xDEE9EF;
constexpr int kBoxTextHeight = 22;
// COLORREF keeps red in the low byte, so 0x00FFFF is yellow. DrawPlot indexes this by trace number
// and has its own colour for traces past the seventh.
constexpr COLORREF kTraceColors[] = {0x00FFFF, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FF00, 0xFF0000, 0x00FFFF};
// A processor box's colour by processor number.
constexpr std::array<COLORREF, 9> kProcessorColors = {0xDFDFDF, 0xDFDFFF, 0xFFDFFF, 0xFFFFDF, 0xBFFFDF,
                                                      0xFFDFDF, 0xDFFFDF, 0xDFBFDF, 0xDFBFFF};

// strchr also finds the terminating zero of the list, so a type of 0 would pass as a parameter
// type without the second test.
bool isParamType(char t) { return std::strchr("FIJKLST", t) != nullptr && t != 0; }
bool isTextType(char t) { return t == 'T' || t == 'F'; }

CString lower(CString s, bool matchCase) {
    if (!matchCase) s.MakeLower();
    return s;
}

CString fmtG(const char* fmt, double v) {
    CString s;
    s.Format(fmt, v);
    return s;
}

// The i-th token of text split at ':' and ',' (empty tokens skipped); empty when absent.
CString token(const CString& text, int index) {
    // Empty pieces do not count towards the index: "1:3-0,1:4-0" gives "1" for 0, "3-0" for 1 and
    // "1" for 2.
    int k = 0;
    int i = 0;
    const int n = text.GetLength();
    while (i < n) {
        while (i < n && (text[i] == ':' || text[i] == ',')) ++i;
        if (i >= n) break;
        int start = i;
        while (i < n && text[i] != ':' && text[i] != ',') ++i;
        if (k++ == index) return text.Mid(start, i - start);
    }
    return {};
}

// Named options of a parameter: the leading non-empty item texts.
int optionCount(const PortSpec& p) {
    int count = 0;
    while (count < PortSpec::kItems && p.m_itemTexts[count][0]) ++count;
    return count;
}

bool endsWith(const CString& s, const char* tail) {
    const int n = static_cast<int>(std::strlen(tail));
    return s.GetLength() >= n && std::memcmp(s.GetString() + s.GetLength() - n, tail, n) == 0;
}

bool startsWith(const CString& s, const char* head) {
    return std::strncmp(s.GetString(), head, std::strlen(head)) == 0;
}

}  // namespace

int KTToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return static_cast<int>(-2147483647 - 1);
    return static_cast<int>(value);
}

KTSymbol::KTSymbol() = default;

KTSymbol::~KTSymbol() = default;

// ================================ fields ================================

float KTSymbol::GetParameter(int n) const {
    // Slots hold the float's bit pattern, not a converted integer, so a value survives storing and
    // loading bit for bit. A number outside the slots reads as 0, and SetParameter ignores it.
    return n >= 0 && n < kSlots ? std::bit_cast<float>(m_par[n]) : 0.0f;
}

void KTSymbol::SetParameter(int n, float value) {
    if (n >= 0 && n < kSlots) m_par[n] = std::bit_cast<DWORD>(value);
}

const CString& KTSymbol::GetStringParameter(int n) const {
    // The result is a reference, so the empty text has to outlive the call.
    static const CString empty;
    return n >= 0 && n < kSlots ? m_texts[static_cast<std::size_t>(n)] : empty;
}

void KTSymbol::SetStringParameter(int n, const CString& text) {
    if (n >= 0 && n < kSlots) m_texts.Set(static_cast<std::size_t>(n), text);
}

const CString& KTSymbol::GetFormula(int n) const {
    static const CString empty;
    // Formulas share one text store with the string parameters, starting at kFormulaText; the
    // offset keeps formula n from landing on string parameter n.
    return n >= 0 && n < kFormulas ? m_texts[kFormulaText + static_cast<std::size_t>(n)] : empty;
}

void KTSymbol::SetFormula(int n, const CString& text) {
    if (n >= 0 && n < kFormulas) m_texts.Set(kFormulaText + static_cast<std::size_t>(n), text);
}

// Also guards loading: a damaged count in a record is clamped here before any loop over the
// parameters uses it.
void KTSymbol::SetParCount(int count) { m_nParCount = std::clamp(count, 0, kMaxParameters); }

// Resizes by wiping: both arrays are refilled with zeros. They must keep the same length, because
// Serialize writes them as pairs under one index.
void KTSymbol::SetTableSize(int size) {
    size = std::max(size, 0);
    m_data.assign(static_cast<std::size_t>(size), 0.0f);
    m_colValues.assign(static_cast<std::size_t>(size), 0.0f);
}

// Bit 28 selects the address layout. 0x10020005 has it set, so bits 16 to 19 give 2 and the
// processor is 3; 0x0205 has it clear, so bits 8 to 11 give the same 3. The result counts from 1.
int KTSymbol::ProcessorNumber() const {
    const auto a = static_cast<DWORD>(m_nAddress);
    return static_cast<int>((a & 0x10000000u) ? (a >> 16) & 0xF : (a >> 8) & 0xF) + 1;
}

// The layout with bit 28 set has twelve bits of index, the other eight, so the indexes end at 4095
// and 255. Both addresses 0x10020005 and 0x0205 give 5.
int KTSymbol::ComponentIndex() const {
    const auto a = static_cast<DWORD>(m_nAddress);
    return static_cast<int>((a & 0x10000000u) ? a & 0xFFF : a & 0xFF);
}

// ================================ children ================================

CODComponent* KTSymbol::FindChildByName(const CString& name) const {
    // Looks through the direct children only and returns the first match; null entries in the list
    // are possible and skipped.
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        CODComponent* c = m_children[i];
        if (c && c->GetName() == name) return c;
    }
    return nullptr;
}

// The cast yields null for a missing child as well as for one that is not a text, so callers may
// pass a failed FindChildByName straight in.
void KTSymbol::setText(CODComponent* child, const CString& text) {
    if (auto* t = dynamic_cast<CODTextComponent*>(child)) t->SetText(text);
}

CString KTSymbol::getText(const CODComponent* child) {
    if (auto* t = dynamic_cast<const CODTextComponent*>(child)) return t->GetText();
    return {};
}

void KTSymbol::SetChildText(const CString& name, const CString& text) { setText(FindChildByName(name), text); }

// The present fill is read before the colour is set, so SetProperty writes the other fill
// attributes back as read instead of resetting them to defaults. setLineColor works the same way.
void KTSymbol::setFillColor(CODComponent* child, COLORREF color) {
    if (!child) return;
    CODFillProperties fill(OD_PROP_FILL);
    child->GetPropertyEx(fill, OD_PROP_FILL, TRUE);
    fill.SetColor(color);
    child->SetProperty(fill);
}

void KTSymbol::setLineColor(CODComponent* child, COLORREF color) {
    if (!child) return;
    CODLineProperties line(OD_PROP_LINE);
    child->GetPropertyEx(line, OD_PROP_LINE, TRUE);
    line.SetColor(color);
    child->SetProperty(line);
}

// Matches names such as PAR3_TXT: three characters of prefix, one character for the number, then
// anything ending in TXT. The prefix must be three characters long, as exactly that many are
// compared.
CODComponent* KTSymbol::FindParameterLabel(const char* prefix, int n) const {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        CODComponent* c = m_children[i];
        if (!c) continue;
        const CString name = c->GetName();
        if (name.GetLength() >= 4 && std::strncmp(name.GetString(), prefix, 3) == 0 && name[3] == '0' + n &&
            endsWith(name, "TXT"))
            return c;
    }
    return nullptr;
}

// Returns the first parameter whose name matches, or -1. With exact the whole name must match,
// otherwise containing the text is enough.
int KTSymbol::FindParameterIndex(const CString& text, BOOL exact, BOOL matchCase) const {
    const CString wanted = lower(text, matchCase);
    const auto matches = [&](const CString& have) {
        const CString h = lower(have, matchCase);
        return exact ? h == wanted : h.Find(wanted.GetString()) >= 0;
    };
    // The name as the parameter dialog shows it: a label shows no name for a float (left empty)
    // or a bare parameter (its value alone), and a value that holds the text is no match. A
    // label typed whole still names its parameter.
    IKTStudio* studio = KTGetStudio();
    const CmpSpec* spec = studio ? studio->GetCmpSpec(m_nCode) : nullptr;
    // Parameters count from 1. The search ends at the first number without a label, so a symbol's
    // labels must be numbered without gaps for the later ones to be found.
    for (int n = 1; n < kSlots; ++n) {
        CODComponent* label = FindParameterLabel("PAR", n);
        if (!label) break;
        const PortSpec* p = spec ? spec->FindPort("PAR", n) : nullptr;
        const bool found =
            p ? matches(CString(p->m_qualifier, static_cast<int>(strnlen(p->m_qualifier, sizeof p->m_qualifier)))) ||
                    (exact && matches(getText(label)))
              : matches(getText(label));
        if (found) return n;
    }
    return -1;
}

// Searches the label's shown text, value included, and is case-sensitive. A result of 0 can mean
// either that nothing matched or that the parameter is 0.
float KTSymbol::GetParameterValueByLabel(const CString& text) const {
    for (int n = 1; n < kSlots; ++n) {
        CODComponent* label = FindParameterLabel("PAR", n);
        if (!label) break;
        if (getText(label).Find(text.GetString()) >= 0) return GetParameter(n);
    }
    return 0.0f;
}

// ================================ building ================================

BOOL KTSymbol::BuildFromSpec(const std::filesystem::path& symbolFile, int code, const CmpSpec* spec) {
    // An unreadable file returns before the symbol is touched. Once BuildFromBytes starts, the old
    // children are gone whatever the outcome.
    const std::optional<std::string> bytes = vld::files::ReadWholeFile(symbolFile, static_cast<std::string*>(nullptr));
    if (!bytes) return FALSE;
    return BuildFromBytes({reinterpret_cast<const BYTE*>(bytes->data()), bytes->size()}, code, spec);
}

// On FALSE the symbol may be left partly read or partly filled, with its former children already
// removed, so it should not be used as if it still held its old content.
BOOL KTSymbol::BuildFromBytes(std::span<const BYTE> symbolRecord, int code, const CmpSpec* spec) {
    RemoveAllChildren();
    m_dwMarker = kMarker;
    try {
        CArchive ar(symbolRecord);
        // Calls the base version by name: the symbol file holds just the drawing record, and
        // KTSymbol::Serialize would go on to look for a marker and fields that buildSteps supplies
        // instead.
        KTSymbolBase::Serialize(ar);
    } catch (const CException&) {
        return FALSE;
    }
    try {
        buildSteps(code, spec);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

// The order matters. The code is set before any label method tests it, the parameter count before
// the defaults are filled, and defaults and table before UpdateLabels prints them.
void KTSymbol::buildSteps(int code, const CmpSpec* spec) {
    m_nAddress = kNotCompiledAddress;
    m_nTSlice = 0;
    m_par.fill(0);
    m_strLabel = "NoName";
    m_strStoredLabel = "NoName";
    m_nCode = code;
    if (spec) {
        CString name;
        // The precision stops the read after 32 characters, since a name that fills its field need
        // not end in a zero.
        name.Format("Sym_%.32s_%c", spec->m_name, spec->m_kind);
        SetName(name);
    }
    // The drawing itself decides how many parameters there are: one for each child named
    // PAR...MARK. A drawing with PAR1_MARK and PAR2_MARK gets two, whatever the spec lists.
    int marks = 0;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        if (!m_children[i]) continue;
        const CString name = m_children[i]->GetName();
        if (startsWith(name, "PAR") && endsWith(name, "MARK")) ++marks;
    }
    SetParCount(marks);

    if (spec) {
        SetChildText("NAME_TXT", CString(spec->m_name, static_cast<int>(strnlen(spec->m_name, sizeof spec->m_name))));
        SetChildText("ID_TXT", "[?]");
        for (const PortSpec& p : spec->m_ports) {
            // Ports with no type or type 'U' keep the texts and colours the drawing came with.
            if (!p.m_type || p.m_type == 'U') continue;
            const CString port(p.m_name, static_cast<int>(strnlen(p.m_name, sizeof p.m_name)));
            SetChildText(port + "_TXT",
                         CString(p.m_qualifier, static_cast<int>(strnlen(p.m_qualifier, sizeof p.m_qualifier))));
            setFillColor(FindChildByName(port + "_PORT"), PortTypeColor(p.m_type));
        }
        // Slot 0 is passed over and keeps the 0 from the fill above; a parameter the spec does not
        // list also stays at 0.
        for (int n = 1; n <= m_nParCount; ++n)
            if (const PortSpec* p = spec->FindPort("PAR", n)) SetParameter(n, p->m_default);
    }

    // With kind 0 the current column cannot be moved: IncrementControlValue and
    // DecrementControlValue both test for it.
    m_nTableKind = 0;
    m_nTableWord2 = 1;
    m_nColumns = 10;
    m_nRows = 1;
    m_nCurColumn = 1;
    SetTableSize(0);
    if (code == kDataTable) {
        SetTableSize(kDataTableSize);
        // Entry k starts as k, and column c reads entry c - 1, so a new table shows 0 at column 1
        // and 1 at column 2.
        for (int k = 0; k < kDataTableSize; ++k) m_colValues[k] = static_cast<float>(k);
    } else if (code == kPlot) {
        SetTableSize(kPlotBuildSize);
        // For a plot the first three column values are settings, not data: vertical range, number
        // of points and first point. These defaults give axis labels 10 and -10, 0 and 100.
        m_colValues[0] = 10.0f;
        m_colValues[1] = 100.0f;
        m_colValues[2] = 0.0f;
        UpdateAxisLabels();
    }

    UpdateLabels(spec);
    if (code == kIterator) {
        setLineColor(FindChildByName("BoundBox"), kGrey);
        setFillColor(FindChildByName("BOX_TXT"), kGrey);
        UpdateIteratorText();
    } else if (code == kProcessorBox) {
        UpdateProcessorBoxText();
    }
}

// ================================ labels ================================

void KTSymbol::SetLabelText(const CString& text, BOOL alsoStored) {
    // A text of the form |old|new edits the current label instead of replacing it: with the label
    // "Gain A", "|A|B" gives "Gain B". Every occurrence of the old part is replaced.
    CString result;
    if (!text.IsEmpty() && text[0] == '|') {
        const int second = text.Find('|', 1);
        // Covers both a missing second bar, where Find gives -1, and an empty old part as in
        // "||x", where it gives 1.
        if (second <= 1) {
            result = "Error";
        } else {
            const CString key = text.Mid(1, second - 1);
            result = m_strLabel;
            result.Replace(key.GetString(), text.Mid(second + 1).GetString());
        }
    } else {
        result = text;
    }
    m_strLabel = result;
    // The stored label takes the finished result, not the |old|new form. Callers that want to keep
    // that form in the document set the stored label themselves and pass FALSE.
    if (alsoStored) m_strStoredLabel = result;
}

// Refreshes the identifying texts first, which works without a spec, and then the parameter
// labels, which need one. It can also change a parameter: an option value that matches nothing is
// reset to the first option.
void KTSymbol::UpdateLabels(const CmpSpec* spec) {
    IKTStudio* studio = KTGetStudio();
    const CString tok = spec ? CString(spec->m_token, static_cast<int>(strnlen(spec->m_token, sizeof spec->m_token)))
                             : CString();
    // These kinds show the label as stored, so a |old|new form appears literally instead of being
    // applied.
    const bool showsStored = spec && (spec->m_kind == 'H' || tok == "jHopIn" || tok == "jHopOut" ||
                                      tok == "MCjHopIn" || tok == "MCjHopOut");
    const bool noName = m_strLabel == "NoName";
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        CODComponent* child = m_children[i];
        if (!child) continue;
        const CString name = child->GetName();
        if (name == "ID_TXT" || name == "ALTID_TXT") {
            if (showsStored) {
                setText(child, m_strStoredLabel);
                // These two tokens are not in the test above, so the recolouring is reached only
                // when the kind is 'H'. Grey is set explicitly in the other case, so the colour
                // returns once the label or the design no longer calls for it.
                if (tok == "HopIn" || tok == "HopOut") {
                    const bool macroHop = !m_strStoredLabel.IsEmpty() && m_strStoredLabel[0] == '@' && studio &&
                                          studio->IsMacroDesign();
                    setFillColor(FindChildByName("Polygon"), macroHop ? kMacroHop : kGrey);
                }
            } else if (const CString& merged = GetMergedList(); !merged.IsEmpty()) {
                // The list is split at ':' as well as ',', so "1:3-0,1:4-0" gives "1..." and
                // "3-0...". A range end, when set, replaces the second part.
                const CString d = token(merged, 0) + "...";
                const CString g = GetRangeEnd().IsEmpty() ? token(merged, 1) + "..." : GetRangeEnd();
                CString text;
                if (noName) text.Format("[%s,%s]", d.GetString(), g.GetString());
                else text = m_strLabel + " [" + d + " - " + g + "]";
                setText(child, text);
            } else {
                CString text;
                // For processor 3, index 5 and slice 2 this prints "[3:5,2]", and a symbol
                // labelled Gain prints "Gain [3:5 - 2]". ALTID_TXT keeps the short form even with
                // a label, which ALTNAME_TXT can show.
                if (noName || name == "ALTID_TXT")
                    text.Format("[%d:%d,%d]", ProcessorNumber(), ComponentIndex(), m_nTSlice);
                else
                    text.Format("%s [%d:%d - %d]", m_strLabel.GetString(), ProcessorNumber(), ComponentIndex(),
                                m_nTSlice);
                setText(child, text);
            }
        } else if (name == "ALTNAME_TXT") {
            setText(child, m_strLabel);
        }
    }
    if (!spec) return;
    for (int n = 1; n <= m_nParCount; ++n) {
        const PortSpec* p = spec->FindPort("PAR", n);
        CODComponent* label = FindParameterLabel("PAR", n);
        if (!p || !label || !isParamType(p->m_type)) continue;
        const CString pname(p->m_qualifier, static_cast<int>(strnlen(p->m_qualifier, sizeof p->m_qualifier)));
        // A name starting with '[' is not shown; the label then holds the value alone.
        const bool bare = !pname.IsEmpty() && pname[0] == '[';
        CString text;
        if (const int options = optionCount(*p); options > 0) {
            // A value that names no option falls back to the first option, once.
            int found = -1;
            for (int attempt = 0; attempt < 2 && found < 0; ++attempt) {
                // Rounds to the nearest whole number before comparing, so a parameter of 1.6
                // selects the option whose value is 2.
                const int value = KTToInt(std::floor(static_cast<double>(GetParameter(n)) + 0.5));
                for (int k = 0; k < options && found < 0; ++k)
                    if (p->m_itemValues[k] == value) found = k;
                if (found < 0 && attempt == 0) SetParameter(n, static_cast<float>(p->m_itemValues[0]));
            }
            // Keeps the index valid if the second pass matched nothing either, for example when a
            // float cannot hold the first option's value exactly.
            if (found < 0) found = 0;
            const CString option(p->m_itemTexts[found],
                                 static_cast<int>(strnlen(p->m_itemTexts[found], sizeof p->m_itemTexts[found])));
            text = bare ? option : pname + "=" + option;
        } else if (m_nCode == kDataTable) {
            // A data table shows the value of its current column here, not the parameter, so the
            // label has to be refreshed after the column moves.
            text = fmtG("= %g", GetCurrentControlValue());
        } else if (isTextType(p->m_type)) {
            // A file's name is the file system's bytes; the label shows its characters.
            const CString& stored = GetStringParameter(n);
            const CString value = p->m_type == 'F' ? CString(vld::text::NameToCp1252(stored.str())) : stored;
            // A formula takes precedence over the number, which stays in its slot unseen.
            // FindReplace therefore clears the formula when it sets a number.
            text = bare ? value : pname + "=" + value;
        } else if (n < kFormulas && !GetFormula(n).IsEmpty()) {
            text = bare ? GetFormula(n) : pname + "=" + GetFormula(n);
        } else if (bare) {
            text = fmtG("%g", GetParameter(n));
        } else {
            text.Format("%s=%g", pname.GetString(), static_cast<double>(GetParameter(n)));
        }
        setText(label, text);
    }
}

void KTSymbol::UpdateAxisLabels() {
    if (m_nCode != kPlot || m_colValues.size() < 3) return;
    SetChildText("Y1_TXT", fmtG("%g", m_colValues[0]));
    SetChildText("Y2_TXT", fmtG("-%g", m_colValues[0]));
    CString x1, x2;
    const int start = KTToInt(m_colValues[2]);
    x1.Format("%d", start);
    // The sum is made in 64 bits because two ints near the limit would overflow. With 100 points
    // from 50 the right end reads 150.
    x2.Format("%lld", static_cast<long long>(KTToInt(m_colValues[1])) + start);
    SetChildText("X1_TXT", x1);
    SetChildText("X2_TXT", x2);
}

void KTSymbol::UpdateIteratorText() {
    if (m_nCode != kIterator) return;
    // Widened to 64 bits so that the product below cannot overflow. A count of 4, first 0 and step
    // 2 print "x =0 to 7 by 2".
    const long long count = KTToInt(GetParameter(1)), first = KTToInt(GetParameter(2)),
                    step = KTToInt(GetParameter(3));
    CString text;
    text.Format("Iterate:  x =%lld to %lld by %lld", first, count * step + first - 1, step);
    SetChildText("BOX_TXT", text);
}

void KTSymbol::UpdateProcessorBoxText() {
    if (m_nCode != kProcessorBox) return;
    const int p = KTToInt(GetParameter(1));
    IKTStudio* studio = KTGetStudio();
    CString text;
    // Device family 2 numbers its processors from 1, so 0 prints as 1; the addition is done in 64
    // bits so the largest int does not wrap. Elsewhere 0 is Main and 2 is Aux-2.
    if (studio && studio->GetDeviceFamily() == 2) text.Format("DSP:  %lld", static_cast<long long>(p) + 1);
    else if (p != 0) text.Format("DSP: Aux-%d", p);
    else text = "DSP: Main";
    SetChildText("BOX_TXT", text);
    // A processor number outside the box colours takes the main processor's.
    const COLORREF colour = kProcessorColors[p >= 0 && p < static_cast<int>(kProcessorColors.size()) ? p : 0];
    setFillColor(FindChildByName("BOX_TXT"), colour);
    setLineColor(FindChildByName("BoundBox"), colour);
}

// ================================ find, replace, merge ================================

std::string KTRangeWarning(const std::string& name) {
    return "Warning: parameter '" + name + "' has been adjusted back into range.";
}

std::string KTTextNotKeptMessage(const std::string& name) {
    return "The text typed has characters parameter '" + name + "' cannot keep: it was not changed.";
}

std::string KTNameNotKeptMessage() {
    return "The name typed has characters a component's name cannot keep: it was not changed.";
}

std::string KTEditedTextNotKeptMessage() {
    return "The text has characters the circuit's text cannot keep: change them before you go on.";
}

// Returns isNumber false, and nothing else of use, when the text is not a number. Otherwise the
// value is already within range: with limits 0 and 10, "12" gives 10 with adjusted set.
KTParameterValue KTReadParameterValue(const PortSpec& p, const CString& text) {
    KTParameterValue r;
    const std::optional<double> v = vld::text::WholeNumber(text.str());
    if (!v) return r;
    r.isNumber = true;
    // Limits of 0 and 0 mean no range, and types B, D and P ignore theirs. Limits in the wrong
    // order are ignored too, since std::clamp is undefined when low exceeds high.
    const bool ranged = !(p.m_minimum == 0.0f && p.m_maximum == 0.0f) && p.m_type != 'B' && p.m_type != 'D' &&
                        p.m_type != 'P' && p.m_minimum <= p.m_maximum;
    // Without a range the float's own limits apply, because converting a larger double to float is
    // undefined.
    const double largest = std::numeric_limits<float>::max();
    const double low = ranged ? static_cast<double>(p.m_minimum) : -largest;
    const double high = ranged ? static_cast<double>(p.m_maximum) : largest;
    r.adjusted = *v < low || *v > high;
    r.value = static_cast<float>(std::clamp(*v, low, high));
    return r;
}

// Returns 1 when the symbol matches and would accept the replacement, otherwise 0. With replace
// FALSE nothing is changed, though reasons for a refusal still go to told, which may be null. The
// drawn labels keep their old text until UpdateLabels runs.
int KTSymbol::FindReplace(const KTFindReplaceSettings& s, BOOL replace, std::vector<std::string>* told) {
    if (s.mode != KTFindReplaceSettings::kRename) {
        const int n = FindParameterIndex(s.find, s.wholeWord, s.matchCase);
        if (n < 0) return 0;
        IKTStudio* studio = KTGetStudio();
        const CmpSpec* spec = studio ? studio->GetCmpSpec(m_nCode) : nullptr;
        const PortSpec* p = spec ? spec->FindPort("PAR", n) : nullptr;
        if (!p) return 0;
        const CString& r = s.replacement;
        // A replacement in braces is a formula and is stored braces and all. The length test keeps
        // a lone "{" from being both the first and the last character.
        const bool formula = r.GetLength() >= 2 && r[0] == '{' && r[r.GetLength() - 1] == '}';
        const std::string name(p->m_qualifier, strnlen(p->m_qualifier, sizeof p->m_qualifier));
        if (!formula && !isTextType(p->m_type)) {
            const KTParameterValue v = KTReadParameterValue(*p, r);
            if (!v.isNumber) {
                if (told)
                    told->push_back("\"" + r.str() + "\" is not a number: parameter '" + name +
                                    "' was not changed.");
                return 0;
            }
            // Comes after the number check, so a search without replacing already reports 0 where
            // the replacement would be refused.
            if (!replace) return 1;
            if (v.adjusted && told) told->push_back(KTRangeWarning(name));
            SetParameter(n, v.value);
            // A formula the parameter had would otherwise override the typed value.
            SetFormula(n, CString());
            return 1;
        }
        // A file's name is stored as the file system has it; text the document keeps in its own
        // characters, and a character it has none for is said, not made a '?'.
        const bool fileName = !formula && p->m_type == 'F' && !s.replacementName.IsEmpty();
        if (!fileName && s.replacementLost) {
            if (told)
                told->push_back(KTTextNotKeptMessage(name));
            return 0;
        }
        if (!replace) return 1;
        if (formula)
            SetFormula(n, r);
        else SetStringParameter(n, fileName ? s.replacementName : r);
        return 1;
    }
    if (s.replacementLost) {
        if (told) told->push_back(KTNameNotKeptMessage());
        return 0;
    }
    const CString have = lower(m_strStoredLabel, s.matchCase);
    const CString want = lower(s.find, s.matchCase);
    // The whole label is compared first, so an exact match succeeds in both modes, even with an
    // empty search text and an empty label.
    if (have == want) {
        if (replace) {
            m_strStoredLabel = s.replacement;
            // Passes FALSE so the stored label keeps the replacement as typed, while a |old|new
            // form is applied to the current label.
            SetLabelText(m_strStoredLabel, FALSE);
        }
        return 1;
    }
    // An empty search text would be found at the start of any label, so it counts as not found
    // here.
    const int at = want.IsEmpty() ? -1 : have.Find(want.GetString());
    if (!s.wholeWord && at >= 0) {
        if (replace) {
            // Replaces the first occurrence only. The position was found in the lowered copies but
            // cuts the original, which relies on lowering to keep the length: "Gain Left" with
            // "left" found at 5 and "Right" gives "Gain Right".
            m_strStoredLabel = m_strStoredLabel.Left(at) + s.replacement + m_strStoredLabel.Mid(at + want.GetLength());
            SetLabelText(m_strStoredLabel, FALSE);
        }
        return 1;
    }
    return 0;
}

// Adds one symbol to the merged list and to the lists of its processor. Each entry in those begins
// with '|', so the nth entry of the addresses, slices, labels and parameters belongs to the same
// symbol; an append left out would shift them against each other.
void KTSymbol::appendMergeInfo(const KTSymbol& o) {
    CString merged = GetMergedList();
    merged.AppendFormat("%d:%d-%d", o.ProcessorNumber(), o.ComponentIndex(), o.m_nTSlice);
    SetMergedList(merged);
    int i = 0;
    // The lowest set bit of the mask's low byte picks the processor's lists: a mask of 4 gives 2.
    // An empty mask falls to 0, and the test is needed because countr_zero of 0 would return 32.
    if (o.m_nProcMask & 0xFF) i = std::countr_zero(static_cast<unsigned>(o.m_nProcMask & 0xFF));
    m_procAddresses[i].AppendFormat("|%d:%d", o.ProcessorNumber(), o.ComponentIndex());
    m_procTSlices[i].AppendFormat("|%d", o.m_nTSlice);
    m_procLabels[i] += "|" + o.m_strLabel;
    IKTStudio* studio = KTGetStudio();
    const CmpSpec* spec = studio ? studio->GetCmpSpec(o.m_nCode) : nullptr;
    for (int k = 1; k <= o.m_nParCount; ++k) {
        const PortSpec* p = spec ? spec->FindPort("PAR", k) : nullptr;
        if (p && isTextType(p->m_type)) m_procPars[i][k] += "|" + o.GetStringParameter(k);
        else m_procPars[i][k].AppendFormat("|%g", static_cast<double>(o.GetParameter(k)));
    }
    m_nProcMask |= o.m_nProcMask;
}

// Does nothing for a null symbol, for itself or when this symbol is not marked merged.
void KTSymbol::MergeSymbolInfo(const KTSymbol* other) {
    if (!other || other == this || !m_bMerged) return;
    // The first merge enters this symbol ahead of the other, so 1:3-0 merged with 1:4-0 lists
    // "1:3-0,1:4-0". Later merges find the list filled and do not enter it again.
    if (GetMergedList().IsEmpty()) appendMergeInfo(*this);
    SetMergedList(GetMergedList() + ",");
    appendMergeInfo(*other);
}

// ================================ table ================================

int KTSymbol::GetTableColumn(int column, DWORD* out, int room) const {
    if (!out || room <= 0) return 0;
    const int size = GetTableSize();
    // Kind 6 ignores the column asked for and sends the whole table, eight entries to a column, as
    // integers instead of float bits. Three columns make 24 values, fewer if the table or the
    // caller's room is smaller.
    if (m_nTableKind == 6) {
        const long long wanted = static_cast<long long>(std::max(m_nColumns, 0)) * 8;
        const int n = static_cast<int>(std::min<long long>({wanted, size, room}));
        for (int k = 0; k < n; ++k) out[k] = static_cast<DWORD>(KTToInt(m_data[k]));
        return n;
    }
    // Column 0 stands for the current column; columns count from 1.
    if (column == 0) column = m_nCurColumn;
    if (column < 1 || column > m_nColumns || m_nRows <= 0) return 0;
    // Columns lie one after another: with five rows, column 3 starts at entry 10. The product is
    // made in 64 bits because both factors come from the record.
    const long long first = static_cast<long long>(column - 1) * m_nRows;
    if (first >= size) return 0;
    // The data table dialog's last column may run past the values (205 columns of five over
    // 1024 values): its values are sent, the rest as the zeros the device's table starts with.
    const int n = std::min(m_nRows, room);
    // With five rows over 1024 values, column 205 starts at 1020: four values are copied and one
    // zero is added. The returned count is 5, zeros included.
    const int held = static_cast<int>(std::min<long long>(n, size - first));
    for (int k = 0; k < held; ++k) out[k] = std::bit_cast<DWORD>(m_data[first + k]);
    std::fill(out + held, out + n, DWORD{0});
    return n;
}

// Stops at the last column instead of wrapping round to the first.
void KTSymbol::IncrementControlValue() {
    if (m_nTableKind != 0 && m_nCurColumn < m_nColumns) ++m_nCurColumn;
}

void KTSymbol::DecrementControlValue() {
    if (m_nTableKind != 0 && m_nCurColumn > 1) --m_nCurColumn;
}

float KTSymbol::GetCurrentControlValue() const {
    // Column c's value is entry c - 1, as the build hands it to the table and the data table
    // dialog shows it beside row c.
    if (m_nCurColumn < 1 || m_nCurColumn > static_cast<int>(m_colValues.size())) return 0.0f;
    return m_colValues[static_cast<std::size_t>(m_nCurColumn - 1)];
}

// ================================ drawing ================================

void KTSymbol::fitBoxText() {
    CODComponent* box = FindChildByName("BOX_TXT");
    if (!box) return;
    CRect r = GetBounds();
    // Keeps the text as a band along the top of the box, no taller than kBoxTextHeight, however
    // tall the box becomes.
    if (r.Height() > kBoxTextHeight) r.bottom = r.top + kBoxTextHeight;
    // The child lies in the symbol's own coordinates: the target goes back through the
    // symbol's transform.
    if (const CODTransform* t = GetTransformObject()) {
        POINT corners[2] = {r.TopLeft(), r.BottomRight()};
        t->InverseTransformPoints(corners, 2);
        r = CRect(corners[0], corners[1]);
        // A transform that mirrors or turns the symbol can swap the corners, which would leave the
        // rectangle inside out.
        r.NormalizeRect();
    }
    box->FitToRect(r);
}

// Only memos, processor boxes and iterators can be resized; a scale request on another symbol is
// ignored. The two boxes have their text band fitted again, since the base scaling stretches it
// with the rest.
void KTSymbol::Scale(float sx, float sy, float x, float y) {
    if (m_nCode != kMemo && m_nCode != kProcessorBox && m_nCode != kIterator) return;
    CODComponent::Scale(sx, sy, x, y);
    if (m_nCode != kMemo) fitBoxText();
}

void KTSymbol::OnDraw(CDC* dc) {
    if (dc->GetDeviceCaps(TECHNOLOGY) == DT_RASPRINTER) {
        // Printers get no transparent boxes: filled rectangles would hide what lies behind.
        for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
            CODComponent* c = m_children[i];
            if (!c) continue;
            const bool boxed = c->IsKindOf(RUNTIME_CLASS(CODRectComponent)) || c->IsKindOf(RUNTIME_CLASS(CODTextComponent));
            int transparent = 0;
            if (boxed && c->GetValue(OD_PROP_FILL_TRANSPARENT, transparent) && transparent) continue;
            c->Draw(dc);
        }
    } else {
        CODComponent::OnDraw(dc);
    }
    DrawPorts(dc);
    // A highlight of 0 means none, so black cannot serve as one. The null brush leaves the symbol
    // visible inside the frame.
    if (m_highlight) {
        CPen pen(PS_SOLID, 3, m_highlight);
        const CPen oldPen = dc->SelectObject(pen);
        const CBrush oldBrush = dc->SelectObject(CBrush::Null());
        const CRect r = GetBounds();
        dc->Rectangle(r.left, r.top, r.right, r.bottom);
        // The earlier brush and pen go back before the local pen is destroyed, as a pen must not
        // be deleted while a device context still has it selected.
        dc->SelectObject(oldBrush);
        dc->SelectObject(oldPen);
    }
    if (m_nCode == kPlot)
        if (CODComponent* box = FindChildByName("PLOTBOX")) DrawPlot(dc, box->GetBounds());
}

// Draws the samples in m_data as one line per trace, with zero at the middle of the box. A
// negative m_plotHeld sets no limit, 0 shows a message instead of traces, and a positive value
// limits how many samples are used.
void KTSymbol::DrawPlot(CDC* dc, const RECT& rect) {
    if (!dc || m_colValues.size() < 3) return;
    // Inside the frame, in 64 bits: a box whose edges lie far apart must not wrap. A box with
    // no inside has nothing to plot.
    const std::int64_t left = std::int64_t{rect.left} + 1, top = std::int64_t{rect.top} + 1;
    const std::int64_t right = std::int64_t{rect.right} - 1, bottom = std::int64_t{rect.bottom} - 1;
    if (right < left || bottom < top) return;
    const int traces = std::max(KTToInt(GetParameter(4)), 1);
    const double pointsValue = m_colValues[1];
    const double range = m_colValues[0];
    // The traces share kPlotPoints between them, which also keeps each trace within the point
    // buffer allocated below.
    int points = std::min(KTToInt(pointsValue), kPlotPoints / traces);
    // Fewer than two points or no range has no scale to draw with.
    if (points < 2 || !(pointsValue > 1.0) || range == 0.0 || !std::isfinite(range)) return;
    // The step uses the number of points asked for, not the limited one, so a limited trace stops
    // short of the right edge instead of being stretched. A width of 200 with 101 points gives 2
    // pixels a point.
    const double xStep = static_cast<double>(right - left) / (pointsValue - 1.0);
    // The box spans the range above and below zero: a height of 100 with range 10 gives 5 pixels a
    // unit, so a sample of 4 lies 20 pixels above the centre.
    const double yScale = static_cast<double>(bottom - top) / (range * 2.0);
    const std::int64_t centre = (top + bottom) / 2;
    // Allocated at the first plot that gets this far and kept for later draws.
    if (!m_plotPoints) m_plotPoints = std::make_unique<POINT[]>(kPlotPoints);
    // A window wholly past the buffer's end says so instead of an empty box.
    if (m_plotHeld == 0) {
        // Broken into lines to fit a small box, and centred in it.
        const std::string text = "Past the buffer's end (" + std::to_string(m_plotBufferWords) + " words)";
        constexpr UINT kFormat = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
        // DT_CALCRECT only measures and changes the rectangle it is given, hence the copy.
        RECT measured = rect;
        const std::int64_t height = dc->DrawText(text, &measured, kFormat | DT_CALCRECT);
        RECT box = rect;
        // Centres the text by its height: in a box from 0 to 100, text 40 high starts at 30. Text
        // taller than the box starts at the box's top.
        box.top = static_cast<LONG>(std::max<std::int64_t>(rect.top, (std::int64_t{rect.top} + rect.bottom - height) / 2));
        const int oldMode = dc->SetBkMode(TRANSPARENT);
        const COLORREF oldColour = dc->SetTextColor(kTraceColors[0]);
        dc->DrawText(text, &box, kFormat);
        dc->SetTextColor(oldColour);
        dc->SetBkMode(oldMode);
        return;
    }
    // A window past the buffer's end shows the part the buffer holds.
    const std::size_t size = m_plotHeld >= 0 ? std::min(m_data.size(), static_cast<std::size_t>(m_plotHeld)) : m_data.size();
    for (int t = 0; t < traces; ++t) {
        int count = 0;
        double x = static_cast<double>(left);
        for (int k = 0; k < points; ++k) {
            // Samples of all traces are interleaved: with two traces, point 3 of trace 1 is entry
            // 7.
            const std::size_t index = static_cast<std::size_t>(t) + static_cast<std::size_t>(k) * traces;
            // Running out of samples ends the trace, and the points gathered so far are still
            // drawn.
            if (index >= size || x > static_cast<double>(right)) break;
            const double scaled = static_cast<double>(m_data[index]) * yScale + 0.5;
            // Subtracted because y grows downwards. NaN is taken as 0, as clamp would pass it
            // through, and the wide limits keep infinities and huge samples within int.
            const std::int64_t y = centre - KTToInt(std::clamp(std::isnan(scaled) ? 0.0 : scaled, -1e9, 1e9));
            m_plotPoints[count++] = POINT{KTToInt(x), static_cast<LONG>(std::clamp(y, top, bottom))};
            x += xStep;
        }
        if (count == 0) continue;
        const COLORREF colour = t < 7 ? kTraceColors[t] : 0xFFFFFF;
        const CPen old = dc->SelectObject(CPen(PS_SOLID, 1, colour));
        dc->Polyline(m_plotPoints.get(), count);
        dc->SelectObject(old);
    }
}

// ================================ record ================================

void KTSymbol::Serialize(CArchive& ar) {
    KTSymbolBase::Serialize(ar);
    if (ar.IsStoring()) {
        // The field order from here on is the file format: readCurrent has to read the same fields
        // in the same order, and a change needs a new version in the marker.
        ar << kMarker << m_nCode << m_nAddress << m_nTSlice << m_nParCount;
        for (DWORD w : m_par) ar << w;
        // Just the stored label is written; the current one is worked out from it again at the end
        // of a load.
        ar << m_strStoredLabel;
        ar << m_nTableKind << m_nTableWord2 << m_nColumns << m_nRows << m_nCurColumn;
        ar << static_cast<DWORD>(m_data.size()) << m_nTableWord;
        for (std::size_t k = 0; k < m_data.size(); ++k)
            ar << std::bit_cast<DWORD>(m_data[k]) << std::bit_cast<DWORD>(m_colValues[k]);
        for (int n = 0; n < kSlots; ++n) ar << GetStringParameter(n);
        for (int n = 0; n < kFormulas; ++n) ar << GetFormula(n);
        ar << GetRangeEnd();
        // A reserved byte that readCurrent reads and drops; without it the mask after it would be
        // read from the wrong place.
        ar << static_cast<BYTE>(0);
        ar << m_nProcMask;
        return;
    }
    DWORD marker;
    ar >> marker;
    // The upper half identifies a marked record and the lower half is its version, so 0x12340006
    // is version 6. In an unmarked record this first word is the component code itself.
    if ((marker >> 16) == 0x1234) readCurrent(ar, static_cast<int>(marker & 0xFFFF));
    else readOld(ar, marker);
    m_dwMarker = kMarker;
    SetLabelText(m_strStoredLabel, FALSE);
}

namespace {
// Older codes of components that were renumbered.
int remapCode(int code) {
    switch (code) {
    case 385: return KTSymbol::kDataTable;
    case 386: return KTSymbol::kValueDisplay;
    case 387: return KTSymbol::kPlot;
    case 388: return KTSymbol::kSourceFile;
    case 389: return KTSymbol::kParTag;
    default: return code;
    }
}

// Both vectors must already hold at least count entries, as they are indexed without a check.
void readEntries(CArchive& ar, std::vector<float>& data, std::vector<float>& values, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        DWORD d, v;
        ar >> d >> v;
        data[k] = std::bit_cast<float>(d);
        values[k] = std::bit_cast<float>(v);
    }
}
}  // namespace

// Reads every version of the marked record, leaving fields an earlier version lacks at empty or
// zero. Archive exceptions pass to the caller, unlike in readOld.
void KTSymbol::readCurrent(CArchive& ar, int version) {
    int count;
    ar >> m_nCode >> m_nAddress >> m_nTSlice >> count;
    // The table rules below go by the current code.
    m_nCode = remapCode(m_nCode);
    SetParCount(count);
    m_par.fill(0);
    // Records up to version 1 hold ten parameters; the remaining slots keep the 0 from the fill.
    const int stored = version <= 1 ? 10 : kSlots;
    for (int n = 0; n < stored; ++n) ar >> m_par[n];
    ar >> m_strStoredLabel;
    ar >> m_nTableKind >> m_nTableWord2 >> m_nColumns >> m_nRows >> m_nCurColumn;
    std::size_t entries;
    std::size_t size;
    if (version <= 2) {
        entries = kDataTableSize;
        // A plot gets more room than the record fills, with zeros in the rest. The size must not
        // drop below entries, because readEntries writes that many.
        size = m_nCode == kPlot ? kPlotReadSize : kDataTableSize;
        m_nTableWord = 0;
    } else {
        DWORD m;
        ar >> m >> m_nTableWord;
        // Eight bytes an entry: a size the record cannot hold is a damaged record.
        if (m > ar.BytesLeft() / 8) AfxThrowArchiveException(CArchiveException::endOfFile);
        entries = m;
        size = m_nCode == kPlot ? std::max<std::size_t>(entries, kPlotReadSize) : entries;
    }
    m_data.assign(size, 0.0f);
    m_colValues.assign(size, 0.0f);
    readEntries(ar, m_data, m_colValues, entries);
    // Records before version 3 carry table entries for every component. They have to be read to
    // reach the fields behind them, and are dropped where the component has no table.
    if (version < 3 && m_nCode != kDataTable && m_nCode != kPlot) SetTableSize(0);
    // Every slot the record has not got is emptied: a read over a symbol drops its texts.
    const int texts = version <= 1 ? 10 : kSlots;
    CString text;
    for (int n = 0; n < kSlots; ++n) {
        // The text was moved from in the previous round, which leaves its content unspecified, so
        // it is emptied before each use.
        text.Empty();
        if (n < texts) ar >> text;
        m_texts.Set(static_cast<std::size_t>(n), std::move(text));
    }
    for (int n = 0; n < kFormulas; ++n) {
        text.Empty();
        if (version >= 4) ar >> text;
        m_texts.Set(kFormulaText + static_cast<std::size_t>(n), std::move(text));
    }
    text.Empty();
    if (version >= 5) ar >> text;
    m_texts.Set(kRangeEndText, std::move(text));
    m_nProcMask = 0;
    if (version >= 6) {
        BYTE reserved;
        ar >> reserved >> m_nProcMask;
    }
}

void KTSymbol::clearRecordTexts() {
    // The merged list is the compiler's, not the record's.
    const CString merged = GetMergedList();
    m_texts.Clear();
    SetMergedList(merged);
}

// The table's entries and column settings are not reset here; code 0 and kind 0 are what mark the
// symbol as empty.
void KTSymbol::clearOld() {
    m_nCode = 0;
    m_nAddress = kNotCompiledAddress;
    m_nTSlice = 0;
    m_nParCount = 0;
    m_par.fill(0);
    m_strStoredLabel = "NoName";
    m_strLabel = "NoName";
    m_nTableKind = 0;
}

// Reads a record without a marker, whose first word, already taken from the archive, is the code.
// It holds ten parameters, one label and a table of fixed size, so the other texts are cleared
// beforehand.
void KTSymbol::readOld(CArchive& ar, DWORD code) {
    m_nCode = static_cast<int>(code);
    clearRecordTexts();
    m_nProcMask = 0;
    m_nTableWord = 0;
    try {
        int count;
        ar >> m_nAddress >> m_nTSlice >> count;
        SetParCount(count);
        m_par.fill(0);
        for (int n = 0; n < 10; ++n) ar >> m_par[n];
        ar >> m_strStoredLabel;
        ar >> m_nTableKind >> m_nTableWord2 >> m_nColumns >> m_nRows >> m_nCurColumn;
        SetTableSize(kDataTableSize);
        readEntries(ar, m_data, m_colValues, kDataTableSize);
    } catch (const CException&) {
        // The oldest records carry no marker to tell a damaged one; the symbol starts empty.
        clearOld();
    }
    // Runs after a failed read too, where the code is 0 and passes through unchanged.
    m_nCode = remapCode(m_nCode);
}
