#pragma once
// The commands that change what components look like or are called without moving them. Each
// remembers at every execution what it replaces and puts it back on undo.
#include <map>

#include "vld/diagram/commands/command.h"
#include "vld/diagram/text.h"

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

// The mapping text boxes are refitted with: the map mode and, for the scalable modes, the
// window and viewport extents of the view the command was built in.
struct ODTextMapping {
    int mapMode = MM_TEXT;
    CSize windowExt;
    CSize viewportExt;

    // With a context, its mapping; without one, MM_TEXT.
    void Record(const CDC* dc);
    void ApplyTo(CDC& dc) const;
    // Fits each text box of the component and its descendants (last child first) to its text
    // about its centre, while its auto-size property is on, measured on a screen-compatible
    // context set to this mapping.
    void Refit(CODComponent* component) const;
};

// A font property command that refits the text boxes it changes; undo puts back each box as
// it was, then the fonts.
class CODFontCommand : public CODPropertyCommand {
public:
    explicit CODFontCommand(CODModel* model = nullptr) : CODPropertyCommand(model) {}
    CODFontCommand(CODModel* model, const CODProperty& property, DWORD mask = 0xFFFF)
        : CODPropertyCommand(model, property, mask) {}

    UINT GetTypeId() const override { return OD_CMD_FONT; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    BOOL Unexecute() override;
    void RemoveComponent(CODComponent* component) override;
    // The saved boxes come along; the mapping is the default.
    CODFontCommand* Clone() const override;

    void SetMapping(const CDC* dc) { m_mapping.Record(dc); }
    const ODTextMapping& GetMapping() const { return m_mapping; }
    const std::map<CODComponent*, CRect>& GetSavedBoxes() const { return m_boxes; }

private:
    void saveBoxes(CODComponent* c);
    void restoreBoxes(CODComponent* c);

    std::map<CODComponent*, CRect> m_boxes;
    ODTextMapping m_mapping;
};

// Gives every text box among its components one text and refits it; other components are
// left alone.
class CODTextCommand : public CODCommand {
public:
    explicit CODTextCommand(CODModel* model = nullptr, const CString& text = CString())
        : CODCommand(model), m_text(text) {
        m_nUpdateHint = OD_UPDATE_GEOMETRY;
    }

    UINT GetTypeId() const override { return OD_CMD_TEXT; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    BOOL Unexecute() override;
    void RemoveComponent(CODComponent* component) override;
    // Same text, components and saved texts and boxes; the mapping is the default.
    virtual CODTextCommand* Clone() const;

    const CString& GetText() const { return m_text; }
    void SetText(const CString& text) { m_text = text; }
    void SetMapping(const CDC* dc) { m_mapping.Record(dc); }
    const ODTextMapping& GetMapping() const { return m_mapping; }

private:
    CString m_text;
    std::map<CODComponent*, CString> m_texts;
    std::map<CODComponent*, CRect> m_boxes;
    ODTextMapping m_mapping;
};
