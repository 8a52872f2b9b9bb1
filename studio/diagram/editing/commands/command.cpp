/*
 * Implements commands that remember positions and commands made of other commands. An indexed
 * command records where components stand among the model's children and can later list them in
 * that order. A macro runs its commands forwards and undoes them backwards, so each undo meets the
 * state its command left. The macro owns its commands and deletes them.
 */
#include "vld/diagram/commands/command.h"

#include <algorithm>

#include "vld/fwexcept.h"

// ---- indexed ----

void CODIndexedCommand::RecordIndices(const CCArray_T<CODComponent*>& components) {
    if (!m_pModel) return;
    for (INT_PTR i = 0; i < components.GetSize(); ++i) {
        CODComponent* c = components[i];
        const int index = m_pModel->FindChild(c);
        // Components that are not children of the model get no entry, so GetRecordedIndex answers
        // -1 for them. Recording a component again replaces its earlier index.
        if (index != -1) m_indices[c] = index;
    }
}

void CODIndexedCommand::RemoveComponent(CODComponent* component) {
    m_indices.erase(component);
    CODCommand::RemoveComponent(component);
}

int CODIndexedCommand::GetRecordedIndex(CODComponent* component) const {
    const auto it = m_indices.find(component);
    return it == m_indices.end() ? -1 : it->second;
}

// Lowest index first, leaving out unrecorded components. If B and D were taken from A B C D,
// inserting B at 1 and then D at 3 restores the order; D first would find only two children.
CCArray_T<CODComponent*> CODIndexedCommand::SortedByRecordedIndex(const CCArray_T<CODComponent*>& components) const {
    std::vector<std::pair<int, CODComponent*>> order;
    for (INT_PTR i = 0; i < components.GetSize(); ++i) {
        const int index = GetRecordedIndex(components[i]);
        if (index != -1) order.emplace_back(index, components[i]);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    CCArray_T<CODComponent*> out;
    for (const auto& [index, c] : order) out.Add(c);
    return out;
}

// ---- macro ----

CODMacroCommand::~CODMacroCommand() { RemoveAllCommands(); }

void CODMacroCommand::GetDescription(CString& text) const {
    text.Format("Macro Command: %d commands on %d components\n", GetCommandCount(),
                static_cast<int>(m_components.GetSize()));
    for (INT_PTR i = 0; i < m_commands.GetSize(); ++i) {
        CString line;
        m_commands[i]->GetDescription(line);
        text += "  ";
        text += line;
        text += "\n";
    }
}

BOOL CODMacroCommand::Execute() {
    for (INT_PTR i = 0; i < m_commands.GetSize(); ++i) {
        if (m_commands[i]->Execute()) continue;
        // If command 2 fails, commands 1 and 0 are undone in that order. The failing command is
        // not undone here, so it must leave nothing half done.
        for (INT_PTR j = i - 1; j >= 0; --j) m_commands[j]->Unexecute();
        return FALSE;
    }
    return TRUE;
}

BOOL CODMacroCommand::Unexecute() {
    for (INT_PTR i = m_commands.GetSize() - 1; i >= 0; --i) m_commands[i]->Unexecute();
    return TRUE;
}

void CODMacroCommand::AddCommand(CODCommand* command) {
    if (!command) return;
    m_commands.Add(command);
    SetComponents(&command->GetComponents());
}

void CODMacroCommand::AddCommands(const CommandList& commands) {
    for (INT_PTR i = 0; i < commands.GetSize(); ++i) AddCommand(commands[i]);
}

void CODMacroCommand::RemoveComponent(CODComponent* component) {
    if (!component) return;
    // Runs backwards so that RemoveAt does not shift commands still to be visited. A command left
    // without components is deleted.
    for (INT_PTR i = m_commands.GetSize() - 1; i >= 0; --i) {
        CODCommand* sub = m_commands[i];
        if (!sub->HasComponent(component)) continue;
        sub->RemoveComponent(component);
        if (sub->GetComponents().IsEmpty()) {
            m_commands.RemoveAt(i);
            delete sub;
        }
    }
    CODCommand::RemoveComponent(component);
}

void CODMacroCommand::RemoveAllCommands() {
    CommandList list;
    // The list is emptied before the deletions, so the macro never holds pointers to deleted
    // commands.
    std::swap(list, m_commands);
    for (INT_PTR i = 0; i < list.GetSize(); ++i) delete list[i];
}

CODCommand* CODMacroCommand::GetCommandAt(int index) const {
    if (index < 0 || index >= GetCommandCount()) AfxThrowInvalidArgException();
    return m_commands[index];
}

// Returns the slot itself, so a caller can replace the command. The macro later deletes whatever
// the slot then holds.
CODCommand*& CODMacroCommand::GetCommandRef(int index) {
    if (index < 0 || index >= GetCommandCount()) AfxThrowInvalidArgException();
    return m_commands[index];
}
