#pragma once
// The records of a macro file (".khm", older ".ktm"): one archived macro body whose port
// groups hold port records. The same records sit in circuit documents wherever a macro symbol
// lies on a sheet, so their bytes are those of the files.
#include "vld/archive.h"
#include "vld/cstring.h"
#include "vld/object.h"

class KTSymbol;
class CODPortComponent;

// One port of a macro symbol: the group-port component inside the macro it stands for.
class CDiagramPortStruct : public CObject {
    DECLARE_SERIAL(CDiagramPortStruct)
public:
    CDiagramPortStruct() = default;
    ~CDiagramPortStruct() override;

    // Name, type (the inner port's type letter, -1 while unset), default, minimum, maximum,
    // description.
    void Serialize(CArchive& ar) override;

    // Joins an inner port (of a circuit symbol) to this port: an unset port takes its type,
    // range and default; a set one narrows its range to both. Problems come back as texts, each
    // prefixed with the port's name; an error means the inner port cannot join.
    void CheckPortCompatibility(const KTSymbol* inner, const CODPortComponent* port, CString& error, CString& warning);

    CString m_name;
    int m_type = -1;
    float m_value = 0.0f;
    float m_min = 0.0f;
    float m_max = 0.0f;
    CString m_description;
};

// The name of the body a macro file holds: the file's name after the last '/' or '\', with
// every ".khm" and ".ktm" removed ("dir/Filter.khm" gives Filter, "x.khm.khm" x).
CString MacroBodyName(const CString& fileName);

// Help texts travel inside smart-value items, where ";" and line breaks would cut them: ";"
// is kept as "$$$$" and CR LF as "@@@@".
CString EscapeHelpText(const CString& text);
CString UnescapeHelpText(const CString& text);
