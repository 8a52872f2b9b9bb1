// The production sink: emission's calls forwarded to the document's device control object.
#include "vld/circuit/emitsink.h"

#include "KTco.h"

namespace {
// Each handle is made from a KTobject pointer, so the compiler has already converted the derived
// pointer to its base. As() goes back through the same base, which stays correct even if the base
// does not lie at the start of the object. Null becomes 0.
KTSinkHandle HandleOf(KTobject* object) { return reinterpret_cast<KTSinkHandle>(object); }
// Nothing checks the type at run time: the caller must name a type that the object behind the
// handle really has.
template <class T>
T* As(KTSinkHandle h) {
    return static_cast<T*>(reinterpret_cast<KTobject*>(h));
}
// The library takes texts as char* but does not change them.
char* Text(const char* text) { return const_cast<char*>(text ? text : ""); }
}  // namespace

void KTcoSink::ClearAll() { m_co.ClearAll(); }
void KTcoSink::SetTSlice(int slices) { m_co.SetTSlice(slices); }
void KTcoSink::SetSRate(int code) { m_co.SetSRate(code); }
void KTcoSink::SetSFreq(float hz) { m_co.SetSFreq(hz); }
void KTcoSink::SetDefDevice(int device) { m_co.SetDefDevice(device); }
void KTcoSink::SetDevCfgCode(const int* words, int count) { m_co.SetDevCfgCode(const_cast<int*>(words), count); }

KTSinkHandle KTcoSink::NewCmp(const char* name, int code) { return HandleOf(m_co.NewCmp(Text(name), code)); }

// The result goes back unchanged, and 0 also stands for a null handle; EmitComponent treats any 0
// as a refused component.
int KTcoSink::SetComponent(KTSinkHandle component, int processor, int code, const int* words, int count, int wordA,
                           int wordB) {
    if (!component) return 0;
    return As<KTcomponent>(component)->Set(processor, code, const_cast<int*>(words), count, wordA, wordB);
}

bool KTcoSink::NewMacVars(const char* text) { return m_co.NewMacVars(Text(text)); }

KTSinkHandle KTcoSink::NewMacTag(const char* name, int code, const char* decoration) {
    return HandleOf(m_co.NewMacTag(Text(name), code, decoration ? decoration : ""));
}

bool KTcoSink::SetScript(KTSinkHandle macroTag, const char* text, int length) {
    return macroTag && As<KTmactag>(macroTag)->SetScript(Text(text), length);
}

KTSinkHandle KTcoSink::NewTag(const char* name, int code) { return HandleOf(m_co.NewTag(Text(name), code)); }

bool KTcoSink::SetInfString(KTSinkHandle tag, const char* text, long length) {
    return tag && As<KTtag>(tag)->SetInfString(Text(text), length);
}

void KTcoSink::SetLimits(KTSinkHandle tag, float lower, float upper) {
    if (tag) As<KTtag>(tag)->SetLimits(lower, upper);
}

// Tags, tables and source files all get their targets here, through the KThelper type they share,
// so a handle from NewCmp must not be passed.
int KTcoSink::AddTarget(KTSinkHandle object, int address, int slot, int typeLetter) {
    return object ? As<KThelper>(object)->m_target.Add(address, slot, typeLetter) : 0;
}

KTSinkHandle KTcoSink::NewParTable(const char* name, int code) { return HandleOf(m_co.NewParTable(Text(name), code)); }

// A null handle gives 0, which FillDataTable takes as failure.
int KTcoSink::InitializeTable(KTSinkHandle table, int kind, int columns, int rows, int flag) {
    return table ? As<KTpartable>(table)->Initialize(kind, columns, rows, flag) : 0;
}

void KTcoSink::AccRow(KTSinkHandle table, const float* values, int column, int count) {
    if (table) As<KTpartable>(table)->AccRow(const_cast<float*>(values), column, count, 0);
}

void KTcoSink::SetIndexID(KTSinkHandle table, int column, float value) {
    if (table) As<KTpartable>(table)->SetIndexID(column, value);
}

void KTcoSink::SelectCol(KTSinkHandle table, int column) {
    if (table) As<KTpartable>(table)->SelectCol(column);
}

KTSinkHandle KTcoSink::NewSrcFile(const char* name, int code) { return HandleOf(m_co.NewSrcFile(Text(name), code)); }

void KTcoSink::SetSrcFile(KTSinkHandle file, const char* fileName, const char* folder, int length, int offset) {
    if (file) As<KTsrcfile>(file)->Set(Text(fileName), Text(folder), length, offset);
}

void KTcoSink::AddMemo(const char* text) { m_co.AddMemo(Text(text)); }

KTSinkHandle KTcoSink::NewWYStore(const char* name, int code) { return HandleOf(m_co.NewWYStore(Text(name), code)); }

// The short field names of the settings meet the library's members here; a field added to
// KTStoreSettings has no effect until it is copied in this list.
void KTcoSink::SetStoreSettings(KTSinkHandle store, const KTStoreSettings& s) {
    if (!store) return;
    auto* w = As<KTwystore>(store);
    w->m_mode = s.T;
    w->m_F = s.F;
    w->m_blockSize = s.B;
    w->m_unlettered = s.unnamed;
    w->m_D = s.D;
    w->m_S = s.S;
    w->m_channels = s.C;
    w->m_syncPresent = s.H;
    // The test asks whether a value was set, not whether it differs from zero: a 0 given by mode 4
    // or 5 is still written.
    if (s.M) w->m_options = *s.M;
}

// Zero means failure to BuildControlObjects, so a null handle counts as a store whose tags are
// wrong.
long KTcoSink::VerifyTags(KTSinkHandle store) { return store ? As<KTwystore>(store)->VerifyTags() : 0; }

// Meant to be read after VerifyTags has returned 0; a null handle gives an empty text.
std::string KTcoSink::StoreError(KTSinkHandle store) { return store ? As<KTwystore>(store)->GetErrorText() : ""; }
