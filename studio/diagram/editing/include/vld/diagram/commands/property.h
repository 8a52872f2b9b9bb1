#pragma once
// The commands that change what components look like or are called without moving them. Each
// remembers at every execution what it replaces and puts it back on undo.
#include <map>

#include "vld/diagram/commands/command.h"

// Applies one property object (its id names the property) to the components that store a
// property of that id, in the members the mask selects.
class CODPropertyCommand : public CODCommand {
public:
    explicit CODPropertyCommand(CODModel* model = nullptr) : CODCommand(model) { m_nUpdateHint = OD_UPDATE_GEOMETRY; }
    CODPropertyCommand(CODModel* model, const CODProperty& property, DWORD mask = 0xFFFF);

    UINT GetTypeId() const override { return OD_CMD_PROPERTY; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    BOOL Unexecute() override;
    void RemoveComponent(CODComponent* component) override;
    // Shares the property object and the saved properties.
    virtual CODPropertyCommand* Clone() const;

    // Holds a copy of the property.
    void SetProperty(const CODProperty& property);
    CODProperty* GetProperty() const { return m_pProperty.get(); }
    DWORD GetMask() const { return m_dwMask; }
    void SetMask(DWORD mask) { m_dwMask = mask; }
    const std::map<CODComponent*, SmartPtr<CODProperty>>& GetSaved() const { return m_saved; }

protected:
    void copyTo(CODPropertyCommand& other) const;

    SmartPtr<CODProperty> m_pProperty;
    DWORD m_dwMask = 0xFFFF;
    std::map<CODComponent*, SmartPtr<CODProperty>> m_saved;

private:
    void save(CODComponent* c);
    void restore(CODComponent* c);
};

// Gives every component one name. Sent with no components as the notice that names were
// assigned.
class CODNameCommand : public CODCommand {
public:
    explicit CODNameCommand(CODModel* model = nullptr, const CString& name = CString())
        : CODCommand(model), m_name(name) {}

    UINT GetTypeId() const override { return OD_CMD_NAME; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    BOOL Unexecute() override;
    void RemoveComponent(CODComponent* component) override;
    virtual CODNameCommand* Clone() const;

    const CString& GetName() const { return m_name; }
    void SetName(const CString& name) { m_name = name; }

private:
    CString m_name;
    std::map<CODComponent*, CString> m_saved;
};
