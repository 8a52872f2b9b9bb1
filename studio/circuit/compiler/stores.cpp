// Parameter values settled before placing (formulas, time slices, ranges), the data-store
// checks and the inputs of multi-channel components.
#include <cmath>
#include <cstring>

#include "internal.h"

using namespace vld::compiler;

namespace {
// %g keeps six significant digits, so a value put into a text is shortened: 1234567 becomes
// 1.23457e+06.
CString Number(double v) {
    CString s;
    s.Format("%g", v);
    return s;
}
// The time slice formula sits in the formula slot no parameter uses.
constexpr int kTimeSliceFormula = 0;
}  // namespace

// Settles the label first, then the time slice, then the PAR ports. It returns true in every case;
// what goes wrong is told through ReportProblem, and a fallback value is used or the old text
// kept.
bool CCircuitCompiler::EvaluateParameters(CFormulaEvaluator& e, KTSymbol* s) {
    // Starting again from the stored label brings the braces back. Without this a second compile
    // would find the number of the first one and nothing left to evaluate.
    s->SetLabelText(s->GetStoredLabel(), FALSE);
    int position = 0;
    CString error;

    const CString label = s->GetLabel();
    if (const int open = label.Find('{'); open >= 0) {
        const int close = label.Find('}', open + 1);
        if (close > open) {
            const CString inner = label.Mid(open + 1, close - open - 1);
            if (!Trimmed(inner).IsEmpty()) {
                const double v = e.Evaluate(Trimmed(inner), position, error);
                // Only the first pair of braces is replaced and the text around it stays: "Gain
                // {2*3} dB" becomes "Gain 6 dB".
                if (error.IsEmpty()) s->SetLabelText(label.Left(open) + Number(v) + label.Mid(close + 1), FALSE);
                else ReportProblem(error + "," + inner, s, false);
            }
        }
    }

    const CString tf = Trimmed(s->GetFormula(kTimeSliceFormula));
    if (!tf.IsEmpty()) {
        // The slice already set on the symbol is the fallback for a formula without its braces. It
        // then passes through the same limits as an evaluated one.
        double v = s->GetTSlice();
        bool failed = false;
        if (tf.Left(1) == "{" && tf.Right(1) == "}" && tf.GetLength() >= 2) {
            const CString inner = tf.Mid(1, tf.GetLength() - 2);
            const double r = e.Evaluate(inner, position, error);
            if (error.IsEmpty()) {
                v = r;
            } else {
                ReportProblem(error + "," + inner + ", set to 0", s, false);
                v = 0;
                failed = true;
            }
        } else {
            ReportProblem("Incorrect time slice specification, formula should start with '{' and end with '}', using default value",
                          s, false);
        }
        // NaN compares false with both limits below, so it has to be caught before them.
        if (std::isnan(v)) {
            ReportProblem("Evaluated time slice is not a number, set to 0", s, true);
            v = 0;
        } else if (!failed && v < -1) {
            // -1 is the lowest slice accepted and m_timeSlices the highest. With m_timeSlices at
            // 10, {-3} is set as -1 and {25} as 10.
            ReportProblem("Specified TimeSlice out of range (< -1), will be set as -1", s, false);
            v = -1;
        } else if (v > m_timeSlices) {
            CString m;
            m.Format("TimeSlice specification (%d) is greater than the device setup value(%d), will use the device setup value.",
                     KTToInt(v), m_timeSlices);
            ReportProblem(m, s, false);
            v = m_timeSlices;
        }
        s->SetTSlice(KTToInt(v));
    }

    const CmpSpec* spec = SpecOf(s);
    // Without a spec there are no PAR ports to go through, so only the label and the time slice
    // have been settled.
    if (!spec) return true;
    for (int i = 0; i <= 6; ++i) {
        const PortSpec* p = spec->FindPort("PAR", i);
        if (!p || !p->m_type || p->m_type == 'U') continue;
        const CString f = Trimmed(s->GetFormula(i));
        // The length is capped at the size of m_qualifier, so a name that fills it without a
        // closing zero is not read past its end.
        const CString name(p->m_qualifier, static_cast<int>(strnlen(p->m_qualifier, sizeof p->m_qualifier)));
        // Types T and F hold text: the formula may stand anywhere in it, and the result goes out
        // as a string, with no default or range applied.
        if (p->m_type == 'T' || p->m_type == 'F') {
            const int open = f.Find('{');
            const int close = open >= 0 ? f.Find('}', open + 1) : -1;
            // One test covers both misses: with no opening brace both are -1, and with no closing
            // one close is -1 and open is at least 0. The string parameter is then left as it was.
            if (close <= open) continue;
            const CString inner = f.Mid(open + 1, close - open - 1);
            if (Trimmed(inner).IsEmpty()) continue;
            const double v = e.Evaluate(Trimmed(inner), position, error);
            if (!error.IsEmpty()) {
                ReportProblem(error + "," + inner, s, false);
                continue;
            }
            const CString text = f.Left(open) + Number(v) + f.Mid(close + 1);
            // The settled text also becomes the label, replacing what the label step above put
            // there.
            s->SetLabelText(text, FALSE);
            s->SetStringParameter(i, text);
            continue;
        }
        // An empty formula leaves the parameter's present value alone, while one that is malformed
        // or fails to evaluate sets the default.
        if (f.IsEmpty()) continue;
        double v = p->m_default;
        if (f.Left(1) == "{" && f.Right(1) == "}" && f.GetLength() >= 2) {
            const CString inner = f.Mid(1, f.GetLength() - 2);
            const double r = e.Evaluate(inner, position, error);
            if (error.IsEmpty()) {
                v = r;
            } else {
                CString m;
                m.Format("Failed to evaluate %s: %s (%s)", name.GetString(), inner.GetString(), error.GetString());
                ReportProblem(m, s, false);
            }
        } else {
            ReportProblem("Incorrect parameter specification, formula should start with '{' and end with '}', set to default", s,
                          false);
        }
        // This comes before the range check because NaN would slip through both comparisons, and
        // an infinity would be set to a limit instead of the default.
        if (!std::isfinite(v)) {
            // No such value is in any range: the device would get one no component can use.
            CString m;
            m.Format("Evaluated expression for parameter '%s' of %s is %s.", name.GetString(),
                     s->GetLabel().GetString(), std::isnan(v) ? "not a number" : "infinite");
            ReportProblem(m, s, true);
            v = p->m_default;
        } else if (v < p->m_minimum || v > p->m_maximum) {
            CString m;
            m.Format("Evaluated expression for parameter '%s' out of range.  Automatically set in valid range", name.GetString());
            ReportProblem(m, s, true);
            // An out-of-range value moves to the nearer limit: in a range of 0 to 100, 250 becomes
            // 100 and -5 becomes 0.
            v = v < p->m_minimum ? p->m_minimum : p->m_maximum;
        }
        s->SetParameter(i, static_cast<float>(v));
    }
    return true;
}

// Collects the stores that CheckStores goes through later, so it has to run for each of them
// first. A store with a bad or repeated name is reported but still collected.
void CCircuitCompiler::storeHeaderCheck(KTSymbol* store) {
    const CString root = store->GetStringParameter(1);
    if (!root.IsEmpty()) {
        const char c = root[0];
        // strchr also matches the closing zero of its list, so a zero character is ruled out
        // first.
        if ((c >= '0' && c <= '9') || (c && std::strchr("-=() <>!", c)))
            ReportProblem("Store name cannot start with " + CString(c) + " (" + root + ")", store, true);
    }
    // The store is added only after this loop, so it is not compared with itself. Of two stores
    // with one name, the second is reported; two empty names count as equal too.
    for (KTSymbol* other : m_stores)
        if (other->GetStringParameter(1) == root) {
            ReportProblem("Duplicate root name for wyStore", store, true);
            break;
        }
    m_stores.push_back(store);
}

// In a macro design the input may come from outside the macro, so a port without a link is
// reported only after the outer connections have been looked up. Exactly one outer connection,
// ending at this very port, passes without a report.
void CCircuitCompiler::missingInput(CKTSymbolNode& node, const CString& typeName, CODPortComponent* port) {
    const CString text = "No input found for " + typeName;
    ICompileMacros* macros = m_document ? m_document->GetMacros() : nullptr;
    if (!IsMacroDesign() || !macros) {
        ReportProblem(text, &node, true);
        return;
    }
    std::vector<CODPortComponent*> ends;
    const int n = macros->FindOuterConnections(m_macroDesignComponents, node.symbol, ends);
    if (n > 1) ReportProblem("Too many inputs found for " + typeName, &node, false);
    else if (n == 0 || ends.empty() || ends.front() != port) ReportProblem(text, &node, true);
}

// First matches each store with its tags and drops those that lack one, then checks the inputs of
// the multi-channel components. Later users of m_stores thus find only stores with the tags they
// need.
bool CCircuitCompiler::CheckStores() {
    static constexpr char kQuote = '\x93';  // the left double quotation mark of the texts
    for (auto it = m_stores.rbegin(); it != m_stores.rend();) {
        KTSymbol* s = *it;
        const std::string kind = TypeName(SpecOf(s));
        const CString root = Trimmed(s->GetStringParameter(1));
        int blk = KTToInt(s->GetParameterValueByLabel("Blk"));
        const int mc = KTToInt(s->GetParameterValueByLabel("Imp_MC"));
        const int ch = KTToInt(s->GetParameterValueByLabel("Chan"));
        if (kind == "wyBuffer" || kind == "wySnippet" || kind == "wyStream") {
            // Bit 1 of Imp_MC makes the block cover all channels: Blk 64 with Chan 2 gives 128.
            // The size check below works with this product.
            if (mc & 1) blk = ch * blk;
            if (blk == 0) ReportProblem("Block size is specified as zero", s, false);
        }
        // Bit 4 of Imp_MC lifts the need for a data tag, and a wyScalar whose parameter 2 is 0
        // needs no sync tag.
        bool needData = !(mc & 4), needSync = !(kind == "wyScalar" && KTToInt(s->GetParameter(2)) == 0);
        bool needTime = kind == "wyBuffer" || kind == "wyScalar" || kind == "wyList";
        bool data = false, sync = false, time = false;
        for (const auto& r : m_targets) {
            const int code = CodeOf(r->helper);
            if (code != 416 && code != 417) continue;
            const CString label = r->helper->GetLabel();
            if (label.IsEmpty()) continue;
            // A tag's label is a role letter, the store's name and an optional part from '~' on.
            // "dWave~2" is thus the data tag of the store "Wave".
            CString rest = label.Mid(1);
            if (const int tilde = rest.Find('~'); tilde >= 0) rest = rest.Left(tilde);
            if (rest != root) continue;
            const char role = label[0];
            if (role == 't') time = true;
            if (role != 'd' && role != 's') continue;
            (role == 'd' ? data : sync) = true;
            for (const TargetEntry& t : r->entries) {
                // A zero block has been reported above and must not reach the remainder below,
                // which would divide by zero.
                if (!blk || kind == "wyScalar" || kind == "wyList" || !t.component) continue;
                const int size = KTToInt(t.component->GetParameterValueByLabel("Size"));
                // With a block of 128, a Size of 1000 leaves 104 and is reported, with 12800
                // offered as a size that fits.
                if (size % blk == 0) continue;
                CString m;
                m.Format("Memory buffer size is not a multiple of the read size for %s.  Try: Size=%d ", root.GetString(), blk * 100);
                ReportProblem(m, t.component, kind != "wyBuffer");
            }
        }
        // Each later test overwrites the text, so a store lacking several tags gets one report:
        // timestamp before sync, sync before data.
        CString missing;
        if (needData && !data) missing = "No data tag found for " + root + "," + "should be " + kQuote + " d" + root + kQuote + " ";
        if (needSync && !sync) missing = "No sync tag found for " + root + "," + "should be " + kQuote + " s" + root + kQuote + " ";
        if (needTime && !time)
            missing = "No timestamp tag found for " + root + "," + "should be " + kQuote + " t" + root + kQuote + " ";
        if (!missing.IsEmpty()) {
            ReportProblem(missing, s, false);
            // The base of the next reverse iterator points at the current store. erase returns the
            // position after it, which as a reverse iterator stands on the store before: dropping
            // B from A, B, C goes on with A.
            it = decltype(it)(m_stores.erase(std::next(it).base()));
        } else {
            ++it;
        }
    }

    for (int i = 0; i < m_nodeCount; ++i) {
        CKTSymbolNode& node = m_nodes[static_cast<std::size_t>(i)];
        if (!node.symbol || IsMacroSymbol(node.symbol)) continue;
        const CmpSpec* spec = SpecOf(node.symbol);
        const CString typeName = TypeName(spec).c_str();
        const int code = CodeOf(node.symbol);
        CODPortSet ports;
        node.symbol->GetAllPorts(ports);
        bool hasInput = false;
        CODPortComponent* last = nullptr;
        for (INT_PTR k = 0; k < ports.GetSize(); ++k) {
            CODPortComponent* port = ports[k];
            last = port;
            const PortSpec* ps = PortSpecOf(port);
            // Unlike the other findings this one ends the compile at once, as the checks below all
            // read the port's spec.
            if (!ps) throw KTCompileError("Failed to compile the circuit! This circuit contains unrecognized component(s).");
            if (KindOf(port) == "OUT") continue;
            const CKTLinkObject* in = nullptr;
            for (const auto& l : node.incoming)
                if (l->ownPort == port) {
                    in = l.get();
                    break;
                }
            if (ps->m_type == 'M') {
                const PortSpec* p1 = spec ? spec->FindPort("PAR", 1) : nullptr;
                // n stays 0 when parameter 1 is not nChan or the code is 260, and 0 turns the
                // channel comparison below off.
                const int n = p1 && std::strcmp(p1->m_qualifier, "nChan") == 0 && code != 260 ? KTToInt(node.symbol->GetParameter(1)) : 0;
                if (in) {
                    hasInput = true;
                    KTSymbol* source = in->peer->symbol;
                    const CmpSpec* ss = SpecOf(source);
                    const PortSpec* s1 = ss ? ss->FindPort("PAR", 1) : nullptr;
                    // Channels are compared only when the source counts them in its own parameter
                    // 1 as well. Macros and sources with code 261 are exempt.
                    if (n && source && !IsMacroSymbol(source) && s1 && std::strcmp(s1->m_qualifier, "nChan") == 0 &&
                        KTToInt(source->GetParameter(1)) != n && CodeOf(source) != 261)
                        ReportProblem("Apparent nChannels mismatch between connected components.", &node, false);
                } else if (code != 249 && code != 240) {
                    missingInput(node, typeName, port);
                }
            }
            // For code 240 a connected input of type A counts as well as one of type M.
            if (code == 240 && ps->m_type == 'A' && in) hasInput = true;
        }
        if (code == 249 && !hasInput) missingInput(node, typeName, last);
        if (code == 240 && !hasInput) missingInput(node, typeName, last);
    }
    return true;
}
