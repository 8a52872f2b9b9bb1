#pragma once
// One placed processing component of a circuit: the symbol drawing loaded from the
// component's symbol file, with the component's code, its compiler-assigned address, its
// parameters, label texts, value table (data tables and plots), the processors its merged
// instances run on, and its record inside the circuit file.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vld/circuit/cmpspec.h"
#include "vld/diagram/symbol.h"

class CODTextComponent;

// The settings of the find and replace dialog as the symbols read them.
struct KTFindReplaceSettings {
    enum Mode { kRename = 0, kParameter = 1, kChannels = 2 };
    int mode = kRename;
    int scope = 0;           // 0 selection, 1 current page, 2 all pages
    bool wholeWord = false;  // for parameters: the label must equal the text
    bool matchCase = false;
    CString find;
    CString replacement;
    // The replacement as a file or folder name: the file system's bytes of the characters
    // typed; empty where it came as text only (replacement serves then).
    CString replacementName;
    // The replacement typed holds characters the document's text cannot; replacement has a
    // '?' in their place.
    bool replacementLost = false;
};

// A value typed for a numeric parameter, as the component parameter dialog takes it: one
// number and nothing else, or no value. A parameter with a range (not both ends 0, and not of the
// kinds the dialog leaves alone: 'B', 'D', 'P') keeps its value inside it; any other keeps what a
// float holds. adjusted: the value was brought back into range.
struct KTParameterValue {
    bool isNumber = false;
    bool adjusted = false;
    float value = 0.0f;
};
KTParameterValue KTReadParameterValue(const PortSpec& port, const CString& text);
// "Warning: parameter '<name>' has been adjusted back into range."
std::string KTRangeWarning(const std::string& name);
// A typed text or name that holds characters the document's 8-bit text has none for is told
// and left as it was, never stored with '?' in their place.
std::string KTTextNotKeptMessage(const std::string& name);
std::string KTNameNotKeptMessage();
// The same for a text edited in an editor of its own, which stays open on it.
std::string KTEditedTextNotKeptMessage();

// N values that take no memory until one is written: documents of one processor never fill
// the per-processor texts the compiler gathers, and a large document holds thousands of
// symbols. Read untouched, every value is the default one.
template <class T, std::size_t N>
class KTOnDemandArray {
public:
    KTOnDemandArray() = default;
    KTOnDemandArray(const KTOnDemandArray& o) : m_items(copyOf(o)) {}
    KTOnDemandArray& operator=(const KTOnDemandArray& o) {
        if (this != &o) m_items = copyOf(o);
        return *this;
    }
    KTOnDemandArray(KTOnDemandArray&&) noexcept = default;
    KTOnDemandArray& operator=(KTOnDemandArray&&) noexcept = default;

    const T& operator[](std::size_t i) const { return (m_items ? *m_items : defaults())[i]; }
    T& operator[](std::size_t i) { return items()[i]; }
    static constexpr std::size_t size() { return N; }
    const T* begin() const { return (m_items ? *m_items : defaults()).data(); }
    const T* end() const { return begin() + N; }
    T* begin() { return items().data(); }
    T* end() { return items().data() + N; }
    // Back to the defaults, and to no memory.
    void reset() { m_items.reset(); }

private:
    static const std::array<T, N>& defaults() {
        static const std::array<T, N> d{};
        return d;
    }
    static std::unique_ptr<std::array<T, N>> copyOf(const KTOnDemandArray& o) {
        return o.m_items ? std::make_unique<std::array<T, N>>(*o.m_items) : nullptr;
    }
    std::array<T, N>& items() {
        if (!m_items) m_items = std::make_unique<std::array<T, N>>();
        return *m_items;
    }
    std::unique_ptr<std::array<T, N>> m_items;
};

// N texts of which a symbol fills few, if any: only the non-empty ones take memory, in index
// order. Read unset, a text is empty.
template <std::size_t N>
class KTSparseTexts {
public:
    const CString& operator[](std::size_t i) const {
        const auto it = find(i);
        return it != m_items.end() && it->first == i ? it->second : empty();
    }
    // An empty text frees its entry, and the last entry going frees the room.
    void Set(std::size_t i, CString text) {
        if (i >= N) return;
        const auto it = find(i);
        const bool present = it != m_items.end() && it->first == i;
        if (text.IsEmpty()) {
            if (!present) return;
            m_items.erase(it);
            if (m_items.empty()) Clear();
        } else if (present) {
            it->second = std::move(text);
        } else {
            m_items.emplace(it, static_cast<std::uint8_t>(i), std::move(text));
        }
    }
    void Clear() { std::vector<Entry>().swap(m_items); }
    static constexpr std::size_t size() { return N; }

private:
    static_assert(N <= 256);
    using Entry = std::pair<std::uint8_t, CString>;
    static const CString& empty() {
        static const CString none;
        return none;
    }
    std::vector<Entry>::const_iterator find(std::size_t i) const {
        return std::lower_bound(m_items.begin(), m_items.end(), i,
                                [](const Entry& e, std::size_t at) { return e.first < at; });
    }
    std::vector<Entry>::iterator find(std::size_t i) {
        return std::lower_bound(m_items.begin(), m_items.end(), i,
                                [](const Entry& e, std::size_t at) { return e.first < at; });
    }
    std::vector<Entry> m_items;
};

// The drawing class a symbol file holds.
using KTSymbolBase = CODSymbolComponent;

class KTSymbol : public KTSymbolBase {
    DECLARE_SERIAL(KTSymbol)
public:
    static constexpr DWORD kMarker = 0x12340006;
    static constexpr int kVersion = 6;
    static constexpr int kSlots = 20;         // parameters and texts: index n 1 to 19
    static constexpr int kMaxParameters = kSlots - 1;
    static constexpr int kFormulas = 10;      // formula n 1 to 9
    static constexpr int kProcessors = 8;
    static constexpr int kPlotPoints = 10000;
    static constexpr int kNotCompiledAddress = 999;
    // Component codes with their own behaviour.
    enum Code {
        kValueDisplay = 400, kPlot = 402, kHopIn = 404, kHopOut = 405, kMemo = 406,
        kProcessorBox = 410, kIterator = 411, kParTag = 416, kDataTable = 420, kSourceFile = 422,
        kTagFile = 424
    };
    // Table sizes: a data table's columns, a plot's samples as built and as read.
    static constexpr int kDataTableSize = 1024, kPlotBuildSize = 10100, kPlotReadSize = 11000;

    KTSymbol();
    ~KTSymbol() override;

    // ---- building ----
    // Loads the symbol file into the drawing, then sets the symbol up for the component.
    BOOL BuildFromSpec(const std::filesystem::path& symbolFile, int code, const CmpSpec* spec);
    // The same from the bytes of a symbol file already in memory.
    BOOL BuildFromBytes(std::span<const BYTE> symbolRecord, int code, const CmpSpec* spec);

    // ---- labels ----
    // "|key|text" replaces key by text inside the display label; anything else replaces it.
    void SetLabelText(const CString& text, BOOL alsoStored);
    void UpdateLabels(const CmpSpec* spec);
    void UpdateAxisLabels();
    void UpdateIteratorText();
    void UpdateProcessorBoxText();

    // ---- children by name (property 350) ----
    CODComponent* FindChildByName(const CString& name) const;
    void SetChildText(const CString& name, const CString& text);
    // The child named prefix + digit n + ... + "TXT".
    CODComponent* FindParameterLabel(const char* prefix, int n) const;
    int FindParameterIndex(const CString& text, BOOL exact, BOOL matchCase) const;
    float GetParameterValueByLabel(const CString& text) const;
    // Count or replace; what a replacement could not do as typed (a text that is no number for
    // a numeric parameter: left as it was; a number out of the parameter's range: brought back
    // into it) is added to told.
    int FindReplace(const KTFindReplaceSettings& settings, BOOL replace,
                    std::vector<std::string>* told = nullptr);
    void MergeSymbolInfo(const KTSymbol* other);

    // ---- table ----
    // Words copied into out (at most room).
    int GetTableColumn(int column, DWORD* out, int room) const;
    void IncrementControlValue();
    void DecrementControlValue();
    float GetCurrentControlValue() const;

    // ---- address ----
    int ProcessorNumber() const;
    int ComponentIndex() const;

    // ---- drawing ----
    using CODSymbolComponent::Scale;
    void Scale(float sx, float sy, float x, float y) override;
    void OnDraw(CDC* dc) override;
    void DrawPlot(CDC* dc, const RECT& rect);

    void Serialize(CArchive& ar) override;

    // ---- fields ----
    float GetParameter(int n) const;
    void SetParameter(int n, float value);
    DWORD GetParameterBits(int n) const { return n >= 0 && n < kSlots ? m_par[n] : 0; }
    const CString& GetStringParameter(int n) const;
    void SetStringParameter(int n, const CString& text);
    const CString& GetFormula(int n) const;
    void SetFormula(int n, const CString& text);
    const CString& GetLabel() const { return m_strLabel; }
    const CString& GetStoredLabel() const { return m_strStoredLabel; }
    int GetCode() const { return m_nCode; }
    void SetCode(int code) { m_nCode = code; }
    int GetAddress() const { return m_nAddress; }
    void SetAddress(int address) { m_nAddress = address; }
    int GetTSlice() const { return m_nTSlice; }
    void SetTSlice(int slices) { m_nTSlice = slices; }
    int GetParCount() const { return m_nParCount; }
    // Clamped to the parameter slots.
    void SetParCount(int count);

    // The table: kind, word 2, columns, rows, current column, and its two arrays.
    int m_nTableKind = 0;
    int m_nTableWord = 0;
    int m_nTableWord2 = 1;
    int m_nColumns = 10;
    int m_nRows = 1;
    int m_nCurColumn = 1;
    std::vector<float> m_data;       // data (tables) or samples (plots)
    std::vector<float> m_colValues;  // per-column values, or plot range, points and start
    int GetTableSize() const { return static_cast<int>(m_data.size()); }
    // Both arrays to size entries, zero.
    void SetTableSize(int size);

    // What the compiler gathers from merged instances.
    KTOnDemandArray<CString, kProcessors> m_procLabels;
    KTOnDemandArray<std::array<CString, kSlots>, kProcessors> m_procPars;
    KTOnDemandArray<CString, kProcessors> m_procAddresses;
    KTOnDemandArray<CString, kProcessors> m_procTSlices;
    BYTE m_bMerged = 0;
    int m_nProcMask = 0;
    COLORREF m_highlight = 0;
    // The instances merged into this one ("processor:index-slices", comma-separated).
    const CString& GetMergedList() const { return m_texts[kMergedListText]; }
    void SetMergedList(const CString& text) { m_texts.Set(kMergedListText, text); }
    // The last instance's id shown after a merged list; empty shows the list's second entry.
    const CString& GetRangeEnd() const { return m_texts[kRangeEndText]; }
    void SetRangeEnd(const CString& text) { m_texts.Set(kRangeEndText, text); }

    DWORD GetMarker() const { return m_dwMarker; }

private:
    void buildSteps(int code, const CmpSpec* spec);
    void readCurrent(CArchive& ar, int version);
    void readOld(CArchive& ar, DWORD code);
    void clearOld();
    // The parameter texts, formulas and range end.
    void clearRecordTexts();
    void appendMergeInfo(const KTSymbol& o);
    // The text child's text; nothing for a missing or non-text child.
    static void setText(CODComponent* child, const CString& text);
    static CString getText(const CODComponent* child);
    static void setFillColor(CODComponent* child, COLORREF color);
    static void setLineColor(CODComponent* child, COLORREF color);
    void fitBoxText();

    DWORD m_dwMarker = kMarker;
    CString m_strLabel{"NoName"};
    int m_nCode = 0;
    int m_nAddress = kNotCompiledAddress;
    int m_nTSlice = 0;
    int m_nParCount = 0;
    std::array<DWORD, kSlots> m_par{};
    // Every text a symbol may hold, of which it fills few: parameter texts, formulas, the
    // merged list and the range end, in one store.
    static constexpr std::size_t kFormulaText = kSlots;
    static constexpr std::size_t kMergedListText = kFormulaText + kFormulas;
    static constexpr std::size_t kRangeEndText = kMergedListText + 1;
    KTSparseTexts<kRangeEndText + 1> m_texts;
    CString m_strStoredLabel{"NoName"};
    // Scratch for the plot's traces, made when a plot is first drawn.
    std::unique_ptr<POINT[]> m_plotPoints;

public:
    // How many of a plot's samples its buffer held at the last refresh, for a window that
    // reaches past the buffer's end; -1 when all of them.
    int m_plotHeld = -1;
    // The words of the buffer a plot reads, known once it was read.
    int m_plotBufferWords = 0;
};

// Whole number of a float as the drawing needs it: truncated, NaN as 0, clamped to int.
int KTToInt(double value);
