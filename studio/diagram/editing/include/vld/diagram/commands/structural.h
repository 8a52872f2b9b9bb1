#pragma once
// The commands that change which components a drawing holds, how they are grouped and in which
// order they are stacked. Each remembers where its components stood so undo puts them back.
#include <map>
#include <memory>
#include <vector>

#include "vld/diagram/commands/command.h"

class CODPortComponent;
class CODLinkComponent;
class CODEndpoint;

// Puts its components into the model. With the insert-all flag set (new components) every
// component is inserted; with it 0 only those not yet children are.
class CODInsertCommand : public CODIndexedCommand {
public:
    explicit CODInsertCommand(CODModel* model = nullptr) : CODIndexedCommand(model) {}

    UINT GetTypeId() const override { return OD_CMD_INSERT; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    // A delete of the same components.
    CODCommand* CreateInverse() override;
    virtual CODInsertCommand* Clone() const;
    // Names every component after its type, unique among the model's children, then tells the
    // observers through a name notice.
    virtual void AssignUniqueNames();

    void SetInsertAll(BOOL on) { m_bInsertAll = on; }
    BOOL GetInsertAll() const { return m_bInsertAll; }

private:
    BOOL m_bInsertAll = TRUE;
};

// Takes its components out of the model; they stay alive through the command's references.
class CODDeleteCommand : public CODIndexedCommand {
public:
    explicit CODDeleteCommand(CODModel* model = nullptr) : CODIndexedCommand(model) {}

    UINT GetTypeId() const override { return OD_CMD_DELETE; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    // An insert putting the components back at their recorded positions, lowest first, so the
    // stacking order comes back exactly whatever order they were given in.
    CODCommand* CreateInverse() override;
    virtual CODDeleteCommand* Clone() const;
};

// Moves its components into one group component, made at the first execution when none is
// given; redo reuses the same group.
class CODGroupCommand : public CODIndexedCommand {
public:
    explicit CODGroupCommand(CODModel* model = nullptr) : CODIndexedCommand(model) {}
    ~CODGroupCommand() override;

    UINT GetTypeId() const override { return OD_CMD_GROUP; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    BOOL Unexecute() override;
    // Same components and positions, no group: the copy makes its own.
    virtual CODGroupCommand* Clone() const;

    CODComponent* GetGroupComponent() const { return m_pGroup; }
    // Holds the new group, lets go of the one held before.
    void SetGroupComponent(CODComponent* group);

private:
    CODComponent* m_pGroup = nullptr;
};

// Dissolves the groups among its components; undo regroups the same children into the same
// group objects at their former places.
class CODUngroupCommand : public CODIndexedCommand {
public:
    using SavedChildren = std::map<CODComponent*, std::unique_ptr<CODComponentSet>>;

    explicit CODUngroupCommand(CODModel* model = nullptr) : CODIndexedCommand(model) {}

    UINT GetTypeId() const override { return OD_CMD_UNGROUP; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    BOOL Unexecute() override;
    void RemoveComponent(CODComponent* component) override;
    virtual CODUngroupCommand* Clone() const;

    const SavedChildren& GetSavedChildren() const { return m_saved; }

private:
    SavedChildren m_saved;
};

// Restacks its components: 0 front, 1 back, 2 forward, 3 backward.
class CODOrderCommand : public CODIndexedCommand {
public:
    enum : int { Front = 0, Back = 1, Forward = 2, Backward = 3 };

    explicit CODOrderCommand(CODModel* model = nullptr, int kind = Front) : CODIndexedCommand(model), m_nOrder(kind) {}

    UINT GetTypeId() const override { return OD_CMD_ORDER; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    // Takes every recorded component out first, then puts each back at its recorded position,
    // lowest first: the original stacking comes back whatever the selection order was.
    BOOL Unexecute() override;
    virtual CODOrderCommand* Clone() const;

    int m_nOrder;
};

// Puts a link into the model between two ports: the link given as its component, or one made
// from the stored points at the first execution. Undo takes the link out again; its connections
// stay so redo finds them in place.
class CODLinkCommand : public CODCommand {
public:
    explicit CODLinkCommand(CODModel* model = nullptr);
    ~CODLinkCommand() override;
    CODLinkCommand(const CODLinkCommand&) = delete;
    CODLinkCommand& operator=(const CODLinkCommand&) = delete;

    UINT GetTypeId() const override { return OD_CMD_LINK; }
    void GetDescription(CString& text) const override;
    // Fails without a model or when the first component is no link.
    BOOL Execute() override;
    // A delete of the link, when the command holds exactly one component.
    CODCommand* CreateInverse() override;
    // The components, then the owners of the source and the target port.
    void GetAffectedComponents(CCArray_T<CODComponent*>& out) const override;
    // Also forgets a port that is the component or belongs to it.
    void RemoveComponent(CODComponent* component) override;
    // The same link, ports and points; the end decorations stay with this command.
    virtual CODLinkCommand* Clone() const;
    // A new link through the stored points, connected to nothing, with copies of the end
    // decorations; the caller holds no reference yet.
    virtual CODLinkComponent* CreateLinkComponent() const;

    void SetPoints(const std::vector<POINT>& points) { m_points = points; }
    void SetPoints(const POINT* points, int count);
    const std::vector<POINT>& GetPoints() const { return m_points; }
    // Each holds its port with one reference and lets go of the one held before.
    void SetSourcePort(CODPortComponent* port);
    void SetTargetPort(CODPortComponent* port);
    CODPortComponent* GetSourcePort() const { return m_pSourcePort; }
    CODPortComponent* GetTargetPort() const { return m_pTargetPort; }
    // The command owns the decoration from here on.
    void SetStartEndpoint(CODEndpoint* endpoint);
    void SetEndEndpoint(CODEndpoint* endpoint);
    CODEndpoint* GetStartEndpoint() const { return m_pStartEndpoint.get(); }
    CODEndpoint* GetEndEndpoint() const { return m_pEndEndpoint.get(); }

private:
    std::vector<POINT> m_points;
    CODPortComponent* m_pSourcePort = nullptr;
    CODPortComponent* m_pTargetPort = nullptr;
    std::unique_ptr<CODEndpoint> m_pStartEndpoint;
    std::unique_ptr<CODEndpoint> m_pEndEndpoint;
};
