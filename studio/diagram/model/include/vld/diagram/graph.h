#pragma once
// The drawing as a directed graph: symbols are its nodes and links its edges (a link's tail is
// the symbol at its first end, its head the one at its second end). Nothing is stored for the
// graph: every answer is computed from the symbols' connections when asked.
#include "vld/ccarray.h"
#include "vld/diagram/property.h"

inline constexpr GUID IID_IODGraph = vld::com::MakeGuid("{0BC88DA0-295D-11D2-B329-006008AFE059}");
inline constexpr GUID IID_IODNode = vld::com::MakeGuid("{0BC88DA1-295D-11D2-B329-006008AFE059}");
inline constexpr GUID IID_IODEdge = vld::com::MakeGuid("{0BC88DA3-295D-11D2-B329-006008AFE059}");

class IODNode;
class IODEdge;

// Where the node operations gather edges and nodes.
class IODEdgeCollection {
public:
    // Stores the edge (with a reference of its own where the collection counts); its index.
    virtual INT_PTR Add(IODEdge* edge) = 0;
    virtual BOOL Contains(IODEdge* edge) const = 0;

protected:
    ~IODEdgeCollection() = default;
};

class IODNodeCollection {
public:
    virtual INT_PTR Add(IODNode* node) = 0;
    virtual BOOL Contains(IODNode* node) const = 0;

protected:
    ~IODNodeCollection() = default;
};

class IODEdge : public IODObject {
public:
    // The id of the link component.
    virtual int GetId() const = 0;
    // Counted references to the nodes at the two ends (either out parameter may be null);
    // how many of the two exist.
    virtual int GetNodes(IODNode** tail, IODNode** head) = 0;
    // Counted; null when that end is not connected.
    virtual IODNode* GetTailNode() = 0;
    virtual IODNode* GetHeadNode() = 0;
    // Always 0.
    virtual int GetEdgeReserved() { return 0; }

protected:
    ~IODEdge() = default;
};

class IODNode : public IODObject {
public:
    // The id of the symbol component.
    virtual int GetId() const = 0;
    // The edge of the first connection whose far component has the id (counted); null when
    // that component is no edge or no far component has the id.
    virtual IODEdge* GetEdge(int id) = 0;
    // Counts and gatherings include an edge once per connection that reaches it.
    virtual int GetEdgeCount() = 0;
    virtual int GetEdgeOutCount() = 0;
    virtual int GetEdgeInCount() = 0;
    virtual int GetEdges(IODEdgeCollection* edges) = 0;
    virtual int GetEdgesOut(IODEdgeCollection* edges) = 0;
    virtual int GetEdgesIn(IODEdgeCollection* edges) = 0;
    // The node at the other end of the edge (counted), or null.
    virtual IODNode* GetAdjacentNode(IODEdge* edge) = 0;
    virtual int GetAdjacentNodes(IODNodeCollection* nodes) = 0;
    virtual int GetAdjacentNodesOut(IODNodeCollection* nodes) = 0;
    virtual int GetAdjacentNodesIn(IODNodeCollection* nodes) = 0;
    // Depth first, each node once; the count is of the nodes this call itself reached first.
    virtual int GetReachableNodes(IODNodeCollection* nodes) = 0;
    virtual int GetReachableNodesOut(IODNodeCollection* nodes) = 0;
    virtual int GetReachableNodesIn(IODNodeCollection* nodes) = 0;

protected:
    ~IODNode() = default;
};

class IODGraph : public IODObject {
public:
    virtual int GetGraphId() = 0;
    // Counted faces of the component with the id, or null.
    virtual IODNode* GetNode(int id) = 0;
    virtual IODEdge* GetEdge(int id) = 0;

protected:
    ~IODGraph() = default;
};

// An array of counted edges: every element holds one reference, released when it is replaced,
// removed or the array goes.
class CODEdgeArray : public CCArray_T<SmartPtr<IODEdge>>, public IODEdgeCollection {
public:
    INT_PTR Add(IODEdge* edge) override { return CCArray_T::Add(SmartPtr<IODEdge>(edge)); }
    BOOL Contains(IODEdge* edge) const override {
        for (INT_PTR i = 0; i < GetSize(); ++i)
            if ((*this)[i].get() == edge) return TRUE;
        return FALSE;
    }
};
