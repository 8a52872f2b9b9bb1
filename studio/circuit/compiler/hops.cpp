// Hops, helpers and bus hops: named hops resolved into links from their real sources, helper
// links turned into target and probe records, bus hops numbered.
#include <map>

#include "internal.h"

using namespace vld::compiler;

namespace {
bool Exempt(bool macroDesign, const CString& name) {
    return macroDesign && (name.Left(1) == "@" || name.Left(2) == "__");
}
bool IsTargetCode(int code) { return code == 400 || code == 402 || code == 424 || code == 416; }
}  // namespace

TargetRecord* CCircuitCompiler::targetRecordOf(KTSymbol* helper, int sheet, bool probe) {
    auto& list = probe ? m_probes : m_targets;
    for (auto& r : list)
        if (r->helper == helper && r->sheet == sheet) return r.get();
    auto r = std::make_unique<TargetRecord>();
    r->helper = helper;
    r->sheet = sheet;
    list.push_back(std::move(r));
    return list.back().get();
}

bool CCircuitCompiler::ResolveHops() {
    const bool macroDesign = IsMacroDesign();
    std::vector<CODLinkComponent*> kept;
    kept.reserve(m_links.size());
    for (CODLinkComponent* link : m_links) {
        MarkLink(link, 0, 0);
        const LinkEnds* ends = EndsOf(link);
        if (!ends || !ends->Complete()) {
            ReportProblem("Unmatched link", link, true);
            continue;
        }
        const LinkEnds e = *ends;
        const int p = ProcessorOf(link);
        const int startCode = CodeOf(e.startSymbol), endCode = CodeOf(e.endSymbol);
        bool keep = true;
        if (startCode == KTSymbol::kHopIn) {
            auto* hopIn = static_cast<KTSymbol*>(e.startSymbol);
            MarkLink(link, KTLinkType::kHelper, 0);
            if (CKTSymbolNode* node = NodeOf(e.endSymbol)) {
                m_hopTargets.push_back(std::make_unique<HopEnd>(HopEnd{hopIn, hopIn->GetLabel(), node, e.endPort, p, nullptr, link}));
            } else if (IsTargetCode(endCode)) {
                m_hopTargets.push_back(std::make_unique<HopEnd>(
                    HopEnd{hopIn, hopIn->GetLabel(), nullptr, e.endPort, p, static_cast<KTSymbol*>(e.endSymbol), link}));
            } else if (endCode != KTSymbol::kHopOut) {
                ReportProblem("Invalid Hopin Target", e.endSymbol, true);
                continue;
            }
        }
        if (endCode == KTSymbol::kHopOut) {
            keep = false;
            auto* hopOut = static_cast<KTSymbol*>(e.endSymbol);
            MarkLink(link, KTLinkType::kHelper, 0);
            const std::string key = ProcessorSuffixName(hopOut->GetLabel(), p).str();
            if (m_hops.count(key)) {
                ReportProblem("Multiple sources for HopOut:" + hopOut->GetLabel(), hopOut, !macroDesign);
                if (!macroDesign) continue;
            }
            if (CKTSymbolNode* node = NodeOf(e.startSymbol)) {
                m_hops[key] = std::make_unique<HopEnd>(HopEnd{hopOut, hopOut->GetLabel(), node, e.startPort, p, nullptr, link});
            } else if (startCode == 422 || startCode == 420 || startCode == 416 || startCode == KTSymbol::kHopIn) {
                auto* source = static_cast<KTSymbol*>(e.startSymbol);
                m_hops[key] = std::make_unique<HopEnd>(HopEnd{hopOut, hopOut->GetLabel(), nullptr, e.startPort, p, source, link});
                if (startCode != KTSymbol::kHopIn) targetRecordOf(source, SheetOf(link), false);
            } else {
                ReportProblem("Invalidate source for for HopOut", e.startSymbol, true);
            }
        }
        if (keep) kept.push_back(link);
    }
    m_links.swap(kept);

    std::vector<CODLinkComponent*> dropped;
    for (const auto& t : m_hopTargets) {
        KTSymbol* source = nullptr;
        CODPortComponent* port = nullptr;
        if (FindHopSource(t->hop, t->processor, source, port, true, false)) {
            KTSymbol* end = t->symbol ? t->symbol : t->node->symbol;
            m_linkEnds[t->link] = LinkEnds{source, end, port, t->port};
        } else {
            if (!Exempt(macroDesign, t->name)) ReportProblem("No input for HopIn helper found", t->hop, true);
            dropped.push_back(t->link);
        }
    }
    if (!dropped.empty())
        std::erase_if(m_links, [&](CODLinkComponent* l) { return std::find(dropped.begin(), dropped.end(), l) != dropped.end(); });

    for (KTSymbol* c : m_mcHopIns) {
        const int p = ProcessorOf(c);
        int n = KTToInt(c->GetParameter(1));
        const CString base = c->GetLabel();
        if (n > kMaxHopChannels) {
            // Beyond the channels the pass looks for, a count only makes the compile crawl.
            CString m;
            m.Format("MC Hop channel count %d for %s is more than %d, using %d", n, base.GetString(), kMaxHopChannels,
                     kMaxHopChannels);
            ReportProblem(m, c, false);
            n = kMaxHopChannels;
        }
        for (int k = 1; k <= n; ++k) {
            CString name;
            name.Format("%s~%d", base.GetString(), k);
            c->SetLabelText(name, FALSE);
            KTSymbol* source = nullptr;
            CODPortComponent* port = nullptr;
            if (!FindHopSource(c, p, source, port, true, true)) {
                CString m;
                m.Format("MC Hop source is not found for %s chan~%d", base.GetString(), k);
                ReportProblem(m, c, false);
                continue;
            }
            SmartPtr<CODComponent> made(new CODLinkComponent);
            auto* link = static_cast<CODLinkComponent*>(made.get());
            m_objects.push_back(made);
            m_processor[link] = p;
            m_sheet[link] = SheetOf(c);
            const LinkEnds e{source, c, port, c->GetPort(0)};
            m_linkEnds[link] = e;
            m_links.push_back(link);
            m_mcEnds.push_back(e);
        }
        for (int k = n + 1; k <= kMaxHopChannels; ++k) {
            CString name;
            name.Format("%s~%d", base.GetString(), k);
            auto it = m_hops.find(ProcessorSuffixName(name, p).str());
            if (it == m_hops.end() || it->second->processor != p) continue;
            CString m;
            m.Format("More hop source is specified than needed %s chan~%d", base.GetString(), k);
            ReportProblem(m, it->second->hop, false);
        }
        c->SetLabelText(base, FALSE);
    }
    return true;
}

bool CCircuitCompiler::FindHopSource(KTSymbol* hop, int processor, KTSymbol*& source, CODPortComponent*& port, bool reset,
                                     bool quiet) {
    source = nullptr;
    port = nullptr;
    if (reset)
        for (auto& [key, h] : m_hops) h->visiting = 0;
    // A HopOut fed by a HopIn continues the search at that HopIn.
    for (KTSymbol* h = hop; h;) {
        auto it = m_hops.find(ProcessorSuffixName(h->GetLabel(), processor).str());
        if (it == m_hops.end() || it->second->processor != processor) {
            if (!Exempt(IsMacroDesign(), h->GetLabel()) && !quiet)
                ReportProblem("No matching HopOut found for: " + h->GetLabel(), h, true);
            return false;
        }
        HopEnd& r = *it->second;
        if (r.node) {
            source = r.node->symbol;
            port = r.port;
            return true;
        }
        for (const auto& t : m_targets)
            if (t->helper == r.symbol) {
                source = r.symbol;
                port = r.port;
                return true;
            }
        if (r.visiting) {
            ReportProblem("Loop found in Helper specification", r.symbol, true);
            return false;
        }
        r.visiting = 1;
        h = CodeOf(r.symbol) == KTSymbol::kHopIn ? r.symbol : nullptr;
    }
    return false;
}

bool CCircuitCompiler::CheckHelperLink(CODLinkComponent* link) {
    const LinkEnds* ends = EndsOf(link);
    if (!ends) return false;
    const LinkEnds e = *ends;
    auto* s = AsSymbol(e.startSymbol);
    auto* d = AsSymbol(e.endSymbol);
    const int sc = CodeOf(e.startSymbol), ec = CodeOf(e.endSymbol);
    if (sc == 449 || sc == 450) return true;
    if (ec == 449 || ec == 450) {
        ReportProblem("Incorrect Link Direction.", link, false);
        return false;
    }
    if (IsHelperCode(sc) && IsHelperCode(ec) && sc != 420 && sc != 422) {
        ReportProblem("Helpers cannot be directly connected to each other", link, false);
        return false;
    }
    const PortSpec* sp = PortSpecOf(e.startPort);
    if (!sp) {
        ReportProblem("No source port specification available.", link, false);
        return true;
    }
    const PortSpec* dp = PortSpecOf(e.endPort);
    if (!dp || !s || !d) return true;
    const int sheet = SheetOf(link);

    if (!IsHelperCode(sc)) {
        const char st = sp->m_type;
        const bool pointer = st == 'P' || st == 'D';
        if (ec == 424) {
            if (!pointer) {
                ReportProblem("Unmatched Helper Link", link, true);
                return false;
            }
            if (Trimmed(d->GetStringParameter(1)).IsEmpty()) {
                ReportProblem("No destination file specified.", d, false);
                return false;
            }
        } else if (!(ec == 400 || (ec == 402 && pointer))) {
            ReportProblem("Unmatched Helper Link", link, true);
            return false;
        }
        TargetRecord* r = targetRecordOf(d, sheet, true);
        r->entries.push_back({s, e.startPort, st, PortIndex(e.startPort->GetName())});
        m_helperNode[d] = NodeOf(s);
        MarkLink(link, KTLinkType::kProbe, 0);
        return true;
    }

    const std::string dk = SpecKind(dp);
    const char dt = dp->m_type;
    bool fits = false;
    switch (sc) {
    case 420: fits = dk == "PAR"; break;
    case 422: fits = dk == "PAR" && (dt == 'P' || dt == 'D'); break;
    case 416:
    case 417: fits = dk == "PAR" || dk == "OUT"; break;
    default: break;
    }
    if (!fits) {
        ReportProblem("Unmatched Helper Link", link, true);
        return false;
    }
    if (sc != 417) {
        if (CKTSymbolNode* n = NodeOf(d)) {
            if (!n->ClaimInput(e.endPort)) ReportProblem("Multiple helpers point to the same port", d, false);
        } else {
            ReportProblem("Unknown error. Null pointer: pTargetNode", d, true);
        }
    }
    if (sc == 422 && Trimmed(s->GetStringParameter(1)).IsEmpty()) {
        ReportProblem("No source file specified.", s, false);
        return false;
    }
    if (sc == 420 || sc == 422) {
        for (const auto& r : m_targets)
            if (r->helper != s && CodeOf(r->helper) == sc && r->helper->GetLabel() == s->GetLabel()) {
                ReportProblem("Duplicate component name(" + s->GetLabel() + ") for " + (sc == 420 ? "'Par Table'" : "'Src File'"),
                              s, true);
                return false;
            }
        if (dt == 'J' || dt == 'K') {
            ReportProblem("Cannot connect links to static input ports", link, true);
            return false;
        }
    }
    CKTSymbolNode* n = NodeOf(d);
    if (!n) {
        ReportProblem("Unknown error. Null pointer: pNode", d, true);
        return false;
    }
    TargetRecord* r = targetRecordOf(s, n->sheet, false);
    r->entries.push_back({d, e.endPort, dt, PortIndex(e.endPort->GetName())});
    m_helperNode[s] = n;
    MarkLink(link, KTLinkType::kHelper, 0);
    return true;
}

bool CCircuitCompiler::AssignBusHops() {
    const bool macroDesign = IsMacroDesign();
    std::map<std::string, KTSymbol*> names;
    int counter = 0;
    bool failure = false;
    for (KTSymbol* j : m_jHopOuts) {
        const std::string name = j->GetLabel().str();
        if (names.count(name)) {
            ReportProblem("Multiple jHopOuts with same name", j, true);
            failure = true;
            continue;
        }
        CKTSymbolNode* node = NodeOf(j);
        if (node && node->usedInputCount() > 1) {
            ReportProblem("Multiple sources for jHopout", j, !macroDesign);
            if (!macroDesign) {
                failure = true;
                continue;
            }
        }
        j->SetParameter(2, static_cast<float>(counter));
        counter += 1;
        if (CodeOf(j) == 246) counter += KTToInt(j->GetParameter(1));
        if (counter >= 127) {
            ReportProblem("Too many jHops in circuit", j, true);
            failure = true;
        } else {
            names[name] = j;
        }
    }
    for (KTSymbol* j : m_jHopIns) {
        auto it = names.find(j->GetLabel().str());
        if (it != names.end()) {
            j->SetParameter(2, it->second->GetParameter(2));
        } else if (!macroDesign) {
            ReportProblem("No matching jHop found for: " + j->GetLabel(), j, true);
            failure = true;
        }
    }
    return !failure;
}
