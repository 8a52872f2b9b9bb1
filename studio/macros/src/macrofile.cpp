/*
 * Stores a port's six fields, takes a macro's name from a file path, and packs help text into one
 * line and back.
 */
#include "vld/macros/macrofile.h"

#include "vld/codepage.h"

IMPLEMENT_SERIAL(CDiagramPortStruct, CObject, VERSIONABLE_SCHEMA | 0)

CDiagramPortStruct::~CDiagramPortStruct() = default;

void CDiagramPortStruct::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The order here is the stored format; loading must read the fields in the same order.
        ar << m_name << m_type << m_value << m_min << m_max << m_description;
    } else {
        ar >> m_name >> m_type >> m_value >> m_min >> m_max >> m_description;
    }
}

CString MacroBodyName(const CString& fileName) {
    const std::string& path = fileName.str();
    const std::size_t slash = path.find_last_of("/\\");
    // The sheet's 8-bit text of the file's name: what it holds reads back the same.
    CString name(vld::text::NameToCp1252(slash == std::string::npos ? path : path.substr(slash + 1)));
    name.Replace(".khm", "");
    name.Replace(".ktm", "");
    return name;
}

CString EscapeHelpText(const CString& text) {
    CString out = text;
    out.Replace(";", "$$$$");
    // Only the CR LF pair is covered; a lone CR or LF stays as it is.
    out.Replace("\r\n", "@@@@");
    return out;
}

CString UnescapeHelpText(const CString& text) {
    CString out = text;
    out.Replace("$$$$", ";");
    out.Replace("@@@@", "\r\n");
    return out;
}
