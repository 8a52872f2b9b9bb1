// The link rules: every outgoing link object is checked for the kinds and data types of its
// ports and given its type (the colour it is drawn in and its slots are counted by).
#include "internal.h"

using namespace vld::compiler;

void CKTLinkObject::forward(CCircuitCompiler& compiler, COLORREF colour, int lineWidth) {
    for (const auto& in : peer->incoming) {
        if (in->ownPort != peerPort || in->peerPort != ownPort) continue;
        in->type = colour;
        if (in->link) {
            compiler.MarkLink(in->link, colour, lineWidth);
            continue;
        }
        if (const HopEnd* h = compiler.hopTargetFor(peer, peerPort)) compiler.MarkLink(h->link, colour, lineWidth);
        break;
    }
}

bool CKTLinkObject::Check(CCircuitCompiler& compiler, bool firstPass) {
    type = KTLinkType::kError;
    width = 0;
    bool accepted = false;
    CString message;

    for (const LinkEnds& e : compiler.MultiChannelEnds())
        if (e.startPort == ownPort && e.endPort == peerPort) return false;

    const std::string sk = KindOf(ownPort), dk = KindOf(peerPort);
    const PortSpec* sourceSpec = compiler.PortSpecOf(ownPort);
    const PortSpec* targetSpec = compiler.PortSpecOf(peerPort);
    const char st = sourceSpec ? sourceSpec->m_type : 0;
    const char dt = targetSpec ? targetSpec->m_type : 0;
    const std::string dsk = SpecKind(targetSpec);
    const CmpSpec* targetComponent = compiler.SpecOf(peer->symbol);
    // The target's kind comes from its specification: the name property may have been renamed.
    const char dc = targetComponent ? targetComponent->m_kind : 0;
    const int n = owner->CountTypedLinksFrom(ownPort);
    const bool next = peer->order == owner->order + 1;
    const bool toInput = dsk == "INP";

    // Which port of which component, for the messages that need to say so.
    const auto portOf = [&] {
        const std::string label = owner->symbol ? owner->symbol->GetLabel().str() : std::string();
        std::string text = "'" + (ownPort ? ownPort->GetName().str() : std::string()) + "' of " +
                           TypeName(compiler.SpecOf(owner->symbol));
        if (!label.empty() && label != "NoName") text += " '" + label + "'";
        return text;
    };
    // A pointer hands its one buffer to one reader: a further link from it has no buffer to give.
    const auto secondPointer = [&](const char* what) {
        return CString(std::string(what) + " output " + portOf() +
                       " already links to an input; a pointer output can link to only one input");
    };

    enum class Typing { None, Single, Multi, Stereo } typing = Typing::None;
    if (sk == "INP") message = "Link cannot originate from 'Input' port";
    else if (dk == "OUT") message = "Link cannot terminate at 'output' port";
    else if (dk != "INP" && dk != "PAR") message = "Link can only end in 'input', 'parameter' port";
    else if (st == 'J' || st == 'K') message = "Cannot connect links from static input ports";
    else if (dt == 'J' || dt == 'K') message = "Cannot connect links to static input ports";
    else if (sk == "PAR" && dc == 'M') message = "Link type mismatch between link's source and target port";
    else {
        switch (st) {
        case 'A':
        case 'I':
        case 'L':
        case 'S':
            if (dt == 'M') message = "Data type mismatch: single channel output cannot connect to multichannel input ports";
            else if (dt != st && st != 'A' && dt != 'A') message = "Data type mismatch between link's source and target port";
            else typing = Typing::Single;
            break;
        case 'M':
            if (sk == "PAR") message = "Link cannot origin from 'Multi-channel' component's parameter port";
            else if (dt != 'M') message = "Data type mismatch: multichannel output can only connect to multichannel input ports";
            else typing = Typing::Multi;
            break;
        case '2':
            if (sk == "PAR") message = "Link cannot origin from 'parameter' 'stereo' port";
            else if (dt != '2' || !toInput) message = "Data type mismatch: stereo output can only connect to stereo input ports";
            else typing = Typing::Stereo;
            break;
        case 'P':
            if (dt != 'P') message = "Data type mismatch: program memory pointer cannot connect to non-pointer input";
            else if (n == 0) type = sk == "PAR" ? KTLinkType::kFromParameter : KTLinkType::kProgramPointer;
            else message = secondPointer("Program memory pointer");
            break;
        case 'D':
            if (dt != 'D') message = "Data type mismatch: external memory pointer cannot connect to non-pointer input";
            else if (n == 0) type = sk == "PAR" ? KTLinkType::kFromParameter : KTLinkType::kMemoryPointer;
            else message = secondPointer("External memory pointer");
            break;
        default:
            message = CString("Port " + portOf() + " has a data type that cannot be linked");
            break;
        }
    }

    switch (typing) {
    case Typing::Single:
        if (!toInput) {
            type = sk == "PAR" ? KTLinkType::kFromParameter : KTLinkType::kParameter;
        } else if (sk == "PAR") {
            forward(compiler, KTLinkType::kSlot, 0);
            return true;
        } else if (firstPass) {
            if (dc != 'M') accepted = true, type = KTLinkType::kDirect;
        } else if (dc == 'M' || next) {
            type = KTLinkType::kDirect;
        } else {
            forward(compiler, KTLinkType::kSlot, 0);
            return true;
        }
        break;
    case Typing::Multi:
        width = 3;
        if (dsk == "PAR") {
            accepted = true;
            type = KTLinkType::kParameter;
        } else if (firstPass) {
            if (dc != 'M') accepted = true, type = KTLinkType::kDirect;
        } else if (dc == 'M' || next) {
            type = KTLinkType::kDirect;
        } else {
            forward(compiler, KTLinkType::kSlot, 3);
            return true;
        }
        break;
    case Typing::Stereo:
        if (firstPass) {
            if (dc != 'M') accepted = true, type = KTLinkType::kDirect;
        } else if (dc == 'M') {
            type = KTLinkType::kDirect;
            width = 3;
        } else if (next) {
            type = KTLinkType::kDirect;
        } else {
            forward(compiler, KTLinkType::kSlot, 0);
            return true;
        }
        break;
    case Typing::None:
        break;
    }

    if (firstPass) {
        if (!accepted) type = KTLinkType::kError;
        return true;
    }
    if (link) compiler.MarkLink(link, type, width);
    else if (const HopEnd* h = compiler.hopTargetFor(peer, peerPort)) compiler.MarkLink(h->link, type, width);
    if (type == KTLinkType::kError) {
        if (link) compiler.ReportProblem(message, link, true);
        else compiler.ReportProblem(message, owner, true);
    }
    if (type == KTLinkType::kProgramPointer || type == KTLinkType::kMemoryPointer) owner->pointerTarget = peer->symbol;
    return true;
}

const HopEnd* CCircuitCompiler::hopTargetFor(const CKTSymbolNode* node, const CODPortComponent* port) const {
    for (const auto& h : m_hopTargets)
        if (h->node == node && h->port == port) return h.get();
    return nullptr;
}
