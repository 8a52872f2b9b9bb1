#include "vld/macros/bigsymbol.h"

#include "vld/diagram/recordread.h"
#include "vld/fwexcept.h"

IMPLEMENT_SERIAL(CBigSymbol, CObject, 1)
IMPLEMENT_SERIAL(CDiagramSymbol, CODSymbolComponent, VERSIONABLE_SCHEMA | 0)

namespace {

// The file order of the groups.
constexpr int kGroupOrder[CBigSymbol::kGroups] = {1, 3, 2, 4};
// The shortest port record: two empty texts, the type and three floats.
constexpr std::size_t kMinPortRecord = 18;

// Every body, face, holder and port record has one owner. An archive hands out an object it
// read before as a reference of two bytes (six for a large index); a record of its own takes
// more. Such a reference is refused: a shared object would be freed twice, and one still being
// read would own itself.
template <class T>
T* ReadOwned(CArchive& ar, const CRuntimeClass* cls) {
    const std::size_t before = ar.GetPosition();
    CObject* object = ar.ReadObject(cls);
    if (!object) return nullptr;
    if (ar.GetPosition() - before <= 6) {
        ar.DropReference(object);
        AfxThrowArchiveException(CArchiveException::badIndex);
    }
    CODLoadSession::ClaimExclusive(object);
    return static_cast<T*>(object);
}

}  // namespace

// ---- body -----------------------------------------------------------------------------------

CBigSymbol::CBigSymbol() = default;
CBigSymbol::~CBigSymbol() = default;

const CODComponentSet* CBigSymbol::GetComponents() const { return m_holder ? &m_holder->GetChildren() : nullptr; }

BOOL CBigSymbol::AddComponent(CODComponent* component) {
    if (!m_holder) m_holder = new CODComponent;
    return m_holder->AppendChild(component);
}

void CBigSymbol::SetFace(CDiagramSymbol* face) { m_face = face; }

void CBigSymbol::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << kVersionWord << m_description;
        const bool inner = m_holder && m_holder->GetChildCount() > 0;
        ar << static_cast<BYTE>(inner ? 1 : 0);
        if (inner) ar.WriteObject(m_holder);
        for (const int g : kGroupOrder) {
            ar << static_cast<DWORD>(Group(g).size());
            for (const auto& port : Group(g)) ar.WriteObject(port.get());
        }
        ar << static_cast<BYTE>(m_face ? 1 : 0);
        if (m_face) ar.WriteObject(m_face);
        return;
    }
    CODLoadSession session;
    // A record inside that takes this body as its own (a cycle) is refused; the body then
    // goes with its failed record, as nobody else can hold it.
    vld::diagram::ReadOwnedRecord(this, [&] { Load(ar); });
}

void CBigSymbol::Load(CArchive& ar) {
    DWORD version;
    ar >> version;
    m_version = static_cast<int>(version & 0xFF);
    ar >> m_description;
    BYTE flag;
    ar >> flag;
    if (flag) {
        m_holder = nullptr;
        m_holder = ReadOwned<CODComponent>(ar, RUNTIME_CLASS(CODComponent));
    }
    for (const int g : kGroupOrder) {
        PortGroup& group = Group(g);
        group.clear();
        DWORD count;
        ar >> count;
        // A count the bytes left cannot hold is damage: nothing is made for it.
        if (count > ar.BytesLeft() / kMinPortRecord) AfxThrowArchiveException(CArchiveException::endOfFile);
        group.reserve(count);
        for (DWORD i = 0; i < count; ++i) {
            if (auto* port = ReadOwned<CDiagramPortStruct>(ar, RUNTIME_CLASS(CDiagramPortStruct)))
                group.emplace_back(port);
        }
    }
    ar >> flag;
    if (!flag) return;
    // The oldest bodies carry an image there, whose record is not known: they are refused.
    if (m_version < 2) AfxThrowArchiveException(CArchiveException::badClass);
    m_face = nullptr;
    m_face = ReadOwned<CDiagramSymbol>(ar, RUNTIME_CLASS(CDiagramSymbol));
}

std::unique_ptr<CBigSymbol> CBigSymbol::Copy() const {
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        ar.WriteObject(this);
    }
    CArchive in{std::span<const BYTE>(bytes)};
    std::unique_ptr<CBigSymbol> copy(ReadBigSymbol(in));
    if (copy) copy->m_name = m_name;
    return copy;
}

// ---- face -----------------------------------------------------------------------------------

CDiagramSymbol::CDiagramSymbol(const CDiagramSymbol& src)
    : CODSymbolComponent(src),
      m_varText(src.m_varText),
      m_resultText(src.m_resultText),
      m_gridX(src.m_gridX),
      m_gridY(src.m_gridY),
      m_linkedPath(src.m_linkedPath),
      m_linkedTime(src.m_linkedTime),
      m_linked(src.m_linked),
      m_processor(src.m_processor),
      m_instance(NextMacroInstance()),
      m_body(src.m_body ? src.m_body->Copy() : nullptr) {}

CDiagramSymbol::~CDiagramSymbol() = default;

void CDiagramSymbol::Serialize(CArchive& ar) {
    CODSymbolComponent::Serialize(ar);
    if (ar.IsStoring()) {
        ar << kVersionWord << m_varText << m_gridX << m_gridY;
        ar.WriteObject(m_body.get());
        ar << m_linkedPath << static_cast<LONGLONG>(m_linkedTime) << static_cast<BYTE>(m_linked ? 1 : 0);
        return;
    }
    CODLoadSession session;
    // Past its base record the symbol is no longer among the components being read, yet its
    // body copy is: a record in there that takes the symbol is refused, as for a body.
    vld::diagram::ReadOwnedRecord(this, [&] { Load(ar); });
}

void CDiagramSymbol::Load(CArchive& ar) {
    DWORD version;
    ar >> version;
    m_body.reset();
    ar >> m_varText >> m_gridX >> m_gridY;
    m_body.reset(ReadOwned<CBigSymbol>(ar, RUNTIME_CLASS(CBigSymbol)));
    ar >> m_linkedPath;
    // A version 1 symbol keeps the time and link it had.
    if ((version & 0xFF) >= 2) {
        LONGLONG time;
        BYTE linked;
        ar >> time >> linked;
        m_linkedTime = time;
        m_linked = linked != 0;
    }
}

// ---- files ----------------------------------------------------------------------------------

CBigSymbol* ReadBigSymbol(CArchive& ar) { return static_cast<CBigSymbol*>(ar.ReadObject(RUNTIME_CLASS(CBigSymbol))); }

std::unique_ptr<CBigSymbol> ReadMacroFile(const CString& fileName, std::span<const BYTE> bytes, int* cause) {
    if (cause) *cause = CArchiveException::none;
    try {
        CArchive ar(bytes);
        CODLoadSession session;
        std::unique_ptr<CBigSymbol> body(ReadBigSymbol(ar));
        if (!body) AfxThrowArchiveException(CArchiveException::badClass);
        body->m_name = MacroBodyName(fileName);
        return body;
    } catch (const CArchiveException& e) {
        if (cause) *cause = e.m_cause;
    } catch (const CException&) {
        if (cause) *cause = CArchiveException::genericException;
    }
    return nullptr;
}

std::vector<BYTE> WriteMacroFile(const CBigSymbol& body) {
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        ar.WriteObject(&body);
    }
    return bytes;
}
