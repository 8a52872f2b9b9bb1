#pragma once
// The macro body (CBigSymbol) and the macro symbol's record (CDiagramSymbol): the records of a
// macro file and of every macro symbol on a sheet. A body holds its inner components and links
// (as the children of one holder component, the form it writes), four groups of port records
// and the symbol that shows it; the symbol holds its own copy of the body, the macro's
// variable text and the link to its file.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vld/archive.h"
#include "vld/cstring.h"
#include "vld/diagram/symbol.h"
#include "vld/macros/macrofile.h"
#include "vld/object.h"

class CDiagramSymbol;
class CCircuitCompiler;
class CODLinkComponent;

class CBigSymbol : public CObject {
    DECLARE_SERIAL(CBigSymbol)
public:
    static constexpr DWORD kVersionWord = 0x12340002;
    // Groups: 1 parameter inputs, 2 signal inputs, 3 parameter outputs, 4 signal outputs.
    static constexpr int kGroups = 4;
    using PortGroup = std::vector<std::unique_ptr<CDiagramPortStruct>>;

    CBigSymbol();
    CBigSymbol(const CBigSymbol&) = delete;
    CBigSymbol& operator=(const CBigSymbol&) = delete;
    ~CBigSymbol() override;

    // Version word, description, holder of the inner components, the groups in the order
    // 1, 3, 2, 4, then the face. Reading refuses records that would share an owned object.
    void Serialize(CArchive& ar) override;
    // A copy through the record, which takes this body's name.
    std::unique_ptr<CBigSymbol> Copy() const;

    CString m_name;
    CString m_description;

    // The inner components and links; null while there are none.
    const CODComponentSet* GetComponents() const;
    BOOL AddComponent(CODComponent* component);
    CODComponent* GetHolder() const { return m_holder; }
    PortGroup& Group(int group) { return m_groups[static_cast<std::size_t>(group - 1)]; }
    const PortGroup& Group(int group) const { return m_groups[static_cast<std::size_t>(group - 1)]; }
    CDiagramSymbol* GetFace() const { return m_face; }
    void SetFace(CDiagramSymbol* face);
    // The low byte of the version word read (2 for current files, 1 for the oldest).
    int GetVersion() const { return m_version; }

    // ---- the group ports ----
    // Rebuilds the four groups from the group-port components of a sheet, in their order and
    // that of their links, keeping the order of the previous body's groups when one is given.
    // Problems go to the reporter (none: silent); false leaves the groups as they were. Two
    // ports of one name in different groups are a fatal problem for the reporter.
    bool CollectGroupPorts(const CODComponentSet& sheet, const CBigSymbol* previous, CCircuitCompiler* reporter);
    // Adds the inner port at the link's end to the group's port of that name (a new one when
    // there is none, appended); false when the inner port cannot join it (reported as an error).
    static bool AddPortToGroup(PortGroup& group, const CString& name, const CString& description,
                               CODLinkComponent* link, CCircuitCompiler* reporter);
    // The ports named in the reference first, in its order; the others after them as they were.
    static void OrderPortsByNames(PortGroup& group, const PortGroup& reference);
    static void ClearPortGroup(PortGroup& group) { group.clear(); }

    // ---- texts of the inner components ----
    // The description's first line without "Description:", trimmed; empty when it has no line end.
    CString GetShortDescription() const;
    // The PAR1 texts of the script components of a kind (0 design, 1 dialog), each closed by CR LF.
    CString CollectScriptText(int kind) const;
    // "{name}\r\n" + script + "\r\n" for each parameter component with a row script (PAR5 text).
    void CollectRowScripts(std::vector<CString>& out) const;
    // The definition text of the macro's variables (BuildMacroInfoVarText of the inner components).
    CString GetInfoVarText() const;

    // ---- copies ----
    // Appends deep copies of the inner components to out; the body keeps one reference to each
    // until it goes. False when there was nothing to copy.
    bool CloneComponentsInto(CODComponentSet& out);

private:
    void Load(CArchive& ar);

    SmartPtr<CODComponent> m_holder;
    std::array<PortGroup, kGroups> m_groups;
    SmartPtr<CDiagramSymbol> m_face;
    std::vector<SmartPtr<CODComponent>> m_handedOut;  // copies given by CloneComponentsInto
    int m_version = 2;
};

class CDiagramSymbol : public CODSymbolComponent {
    DECLARE_SERIAL(CDiagramSymbol)
public:
    static constexpr DWORD kVersionWord = 0x12340002;

    CDiagramSymbol();
    CDiagramSymbol(const CDiagramSymbol& src);
    ~CDiagramSymbol() override;
    CODComponent* Clone() const override { return new CDiagramSymbol(*this); }

    // The symbol's base record, then version word, variable text, grid units, body copy,
    // linked path, and from version 2 the file's time and the linked flag.
    void Serialize(CArchive& ar) override;

    CBigSymbol* GetBody() const { return m_body.get(); }
    void SetBody(std::unique_ptr<CBigSymbol> body) { m_body = std::move(body); }

    CString m_varText;
    float m_gridX = 0.0f;
    float m_gridY = 0.0f;
    CString m_linkedPath;
    int64_t m_linkedTime = 0;  // seconds since 1970-01-01 00:00 UTC
    bool m_linked = true;

private:
    void Load(CArchive& ar);

    std::unique_ptr<CBigSymbol> m_body;
};

// One archived body; the archive's exceptions as for any record (bad class for another class).
CBigSymbol* ReadBigSymbol(CArchive& ar);

// A macro file's bytes as its body, named after the file; null when the bytes are no macro
// file, with the archive's cause (CArchiveException) in cause when given.
std::unique_ptr<CBigSymbol> ReadMacroFile(const CString& fileName, std::span<const BYTE> bytes, int* cause = nullptr);
std::vector<BYTE> WriteMacroFile(const CBigSymbol& body);
