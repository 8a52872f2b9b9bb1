#pragma once
// The netlist the circuit compiler builds from the sheets: one node per component that runs
// on a processor, two link objects per drawn link between two such nodes (one outgoing on the
// source, one incoming on the target), the link-end record of every drawn link, and the node
// groups that keep directly linked components together in the placement order.
#include <memory>
#include <unordered_set>
#include <vector>

#include "vld/object.h"
#include "vld/wintypes.h"

class CCircuitCompiler;
class CODLinkComponent;
class CODPortComponent;
class CODSymbolComponent;
class KTSymbol;
class CKTSymbolNode;
class CKTNodeGroup;

// Link types: the colours a link is drawn in and its slots are counted by.
namespace KTLinkType {
inline constexpr COLORREF kError = 0x0000FF;
inline constexpr COLORREF kDirect = 0xC0C0C0;
inline constexpr COLORREF kSlot = 0xC00000;
inline constexpr COLORREF kParameter = 0xC10000;
inline constexpr COLORREF kSlot2 = 0xC20000;
inline constexpr COLORREF kFromParameter = 0xC30000;
inline constexpr COLORREF kProgramPointer = 0x800080;
inline constexpr COLORREF kMemoryPointer = 0xE000E0;
inline constexpr COLORREF kHelper = 0x008080;
inline constexpr COLORREF kProbe = 0x818080;
inline constexpr COLORREF kWarning = 0xFF7800;
}  // namespace KTLinkType

// The two ends of a drawn (or synthesized) link as the compiler sees them.
struct LinkEnds {
    CODSymbolComponent* startSymbol = nullptr;
    CODSymbolComponent* endSymbol = nullptr;
    CODPortComponent* startPort = nullptr;
    CODPortComponent* endPort = nullptr;
    bool Complete() const { return startSymbol && endSymbol && startPort && endPort; }
};

// One directed end of a link, held by the node at its own end.
class CKTLinkObject : public CObject {
public:
    CKTLinkObject(CKTSymbolNode* owner, CKTSymbolNode* peer, CODPortComponent* ownPort,
                  CODPortComponent* peerPort, CODLinkComponent* link)
        : owner(owner), peer(peer), ownPort(ownPort), peerPort(peerPort), link(link) {}

    // Types the link (first or final pass); false only for a link a multi-channel hop made.
    bool Check(CCircuitCompiler& compiler, bool firstPass);

    CKTSymbolNode* owner;
    CKTSymbolNode* peer;
    CODPortComponent* ownPort;
    CODPortComponent* peerPort;
    CODLinkComponent* link;  // not owned; may be null
    COLORREF type = KTLinkType::kError;
    int width = 0;
    BYTE active = 1;

private:
    void forward(CCircuitCompiler& compiler, COLORREF colour, int width);
};

class CKTSymbolNode : public CObject {
public:
    CKTSymbolNode() = default;
    CKTSymbolNode(const CKTSymbolNode&) = delete;
    CKTSymbolNode& operator=(const CKTSymbolNode&) = delete;

    CKTLinkObject* AddOutgoing(CKTSymbolNode* peer, CODPortComponent* ownPort, CODPortComponent* peerPort,
                               CODLinkComponent* link);
    // Null when the port was already claimed and multiple inputs are not allowed.
    CKTLinkObject* AddIncoming(CKTSymbolNode* peer, CODPortComponent* ownPort, CODPortComponent* peerPort,
                               CODLinkComponent* link, bool allowMultiple, bool& isMultiple);
    // False when the port already has a link and the component is no helper.
    bool ClaimInput(CODPortComponent* port);
    int CountTypedLinksFrom(const CODPortComponent* port) const;
    int CountSlotLinksIn() const;
    int CountSlotLinksOut(const CCircuitCompiler& compiler);
    // Incoming objects in the order of their port's index number; those without one last.
    void OrderIncoming();
    bool CheckLinks(CCircuitCompiler* compiler, bool firstPass);
    void Reset();

    int processor = -1;
    int sheet = -1;
    int order = -1;
    BYTE visited = 0;
    BYTE loopReported = 0;
    BYTE packsParameterLinks = 0;
    KTSymbol* symbol = nullptr;
    CKTNodeGroup* group = nullptr;
    KTSymbol* pointerTarget = nullptr;
    std::vector<std::unique_ptr<CKTLinkObject>> outgoing;
    std::vector<std::unique_ptr<CKTLinkObject>> incoming;
    std::unordered_set<CODPortComponent*> usedInputs;
    int usedInputCount() const { return static_cast<int>(usedInputs.size()); }

    // The path search's mark, kept as the number of the search that set it, so that a new
    // search clears every mark at once.
    unsigned pathMark = 0;
};

class CKTNodeGroup {
public:
    void Reset();
    bool AddPredecessor(CKTNodeGroup* g);
    bool AddSuccessor(CKTNodeGroup* g);
    static void ReplaceGroup(std::vector<CKTNodeGroup*>& list, CKTNodeGroup* from, CKTNodeGroup* to);
    bool CanAdd(CKTSymbolNode* node, CCircuitCompiler& compiler);
    bool AddNode(CKTSymbolNode* node, CCircuitCompiler& compiler);
    bool Merge(CKTNodeGroup* other, CCircuitCompiler& compiler);

    BYTE inUse = 1;
    int level = -1;
    BYTE levelled = 0;
    unsigned searchMark = 0;
    std::vector<CKTSymbolNode*> members;
    std::vector<CKTNodeGroup*> predecessors;
    std::vector<CKTNodeGroup*> successors;
};
