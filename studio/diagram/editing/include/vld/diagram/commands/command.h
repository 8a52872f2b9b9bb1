#pragma once
// The two intermediate command bases: the indexed command, which remembers where each of its
// components stood among the model's children, and the macro command, which runs an ordered
// list of sub-commands as one step of the undo history.
#include <map>

#include "vld/diagram/model.h"

// Remembers each component's position in the model's child list before the command changes
// it; inverses and Unexecute read the positions back to put components where they were.
class CODIndexedCommand : public CODCommand {
public:
    using IndexMap = std::map<CODComponent*, int>;

    explicit CODIndexedCommand(CODModel* model = nullptr) : CODCommand(model) {}

    // Records the position of every member of the set that is a child of the model, replacing
    // an earlier one; members that are not children are skipped.
    void RecordIndices(const CCArray_T<CODComponent*>& components);
    void ClearIndices() { m_indices.clear(); }
    // The recorded position, or -1.
    int GetRecordedIndex(CODComponent* component) const;
    const IndexMap& GetIndices() const { return m_indices; }
    void SetIndices(const IndexMap& indices) { m_indices = indices; }
    // Forgets the component's recorded position too.
    void RemoveComponent(CODComponent* component) override;

protected:
    // The members of the set that have a recorded position, in ascending position.
    CCArray_T<CODComponent*> SortedByRecordedIndex(const CCArray_T<CODComponent*>& components) const;

    IndexMap m_indices;
};

// An ordered list of sub-commands run as one. The macro owns its sub-commands outright and
// sends no notice of its own: the sub-commands do. Its component set is the union of theirs.
class CODMacroCommand : public CODCommand {
public:
    using CommandList = CCArray_T<CODCommand*>;

    explicit CODMacroCommand(CODModel* model = nullptr) : CODCommand(model) {}
    ~CODMacroCommand() override;

    UINT GetTypeId() const override { return OD_CMD_MACRO; }
    // A header line, then each sub-command's description indented by two spaces, each line
    // ending in a newline.
    void GetDescription(CString& text) const override;
    // Runs the sub-commands first to last. When one fails, those already run are taken back,
    // last first, and the macro fails: a step of the history is done whole or not at all.
    BOOL Execute() override;
    // Takes the sub-commands back, last to first.
    BOOL Unexecute() override;
    CODCommand* CreateInverse() override { return nullptr; }

    // Takes ownership and adds the sub-command's components to the macro's set.
    virtual void AddCommand(CODCommand* command);
    virtual void AddCommands(const CommandList& commands);
    // Destroys the sub-commands; the component set stays.
    virtual void RemoveAllCommands();
    // Takes the component out of every sub-command as well; a sub-command left without
    // components is destroyed.
    void RemoveComponent(CODComponent* component) override;
    // Both raise the framework's invalid-argument exception for an index outside the list.
    virtual CODCommand* GetCommandAt(int index) const;
    virtual CODCommand*& GetCommandRef(int index);
    virtual const CommandList& GetCommands() const { return m_commands; }
    int GetCommandCount() const { return static_cast<int>(m_commands.GetSize()); }

protected:
    CommandList m_commands;
};
