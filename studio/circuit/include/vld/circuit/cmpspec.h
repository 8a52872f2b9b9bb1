#pragma once
// Component and port specifications: what every component type of a circuit offers (its
// code, names, ports and parameters), read from the specification files at start.
#include <string>

#include "vld/cstring.h"
#include "vld/export.h"

// Where a specification reader takes its lines from: one line per call, with its line end
// ("\n"; a CR LF end reads as "\n"), the last line of a file possibly without one.
class VLD_EXPORT CmpSpecLineSource {
public:
    virtual ~CmpSpecLineSource() = default;
    // False at the end of the text.
    virtual bool ReadLine(std::string& line) = 0;
};

// A line source over text in memory.
class VLD_EXPORT CmpSpecTextSource : public CmpSpecLineSource {
public:
    explicit CmpSpecTextSource(std::string text) : text_(std::move(text)) {}
    bool ReadLine(std::string& line) override;
    bool AtEnd() const { return pos_ >= text_.size(); }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

// Receives the messages a reader would show the user ("Error in CmpSpec file:\nLine: ...").
class VLD_EXPORT CmpSpecMessages {
public:
    virtual ~CmpSpecMessages() = default;
    virtual void Message(const CString& text) = 0;
};

// One port or parameter line of a component specification.
class VLD_EXPORT PortSpec {
public:
    static constexpr int kItems = 32;

    PortSpec();
    virtual ~PortSpec();
    PortSpec(const PortSpec&) = default;
    PortSpec& operator=(const PortSpec&) = default;

    // Parses one port line; an enumeration reads its item lines from the source. 1 or 0.
    int Parse(const std::string& line, CmpSpecLineSource& source);
    // "INP", "OUT" or "PAR": the first three characters of the port's name.
    CString GetKindPrefix() const;
    // Empties the slot; its type letter becomes the given one.
    void Reset(char type);

    char m_type;                         // type letter; 'U' (or 0 after reading) in an empty slot
    char m_qualifier[32];                // third word: the parameter's name and label
    char m_name[19];                     // "INP"/"OUT"/"PAR" and the index digit
    float m_minimum;
    float m_maximum;                     // item count of an enumeration
    float m_default;
    char m_description[128];
    char m_itemTexts[kItems][32];
    int m_itemValues[kItems];

private:
    friend class CmpSpec;
    // 1 parsed; 0 refused, with the offending line in failed; -1 the text ended inside it.
    int ParseLines(const std::string& line, CmpSpecLineSource& source, std::string& failed);
};

// One component type.
class VLD_EXPORT CmpSpec {
public:
    static constexpr int kPorts = 20;
    static constexpr const char* kDefaultHelpPage = "KT2_Component_Reference/KT2_Component_Ref.htm";

    CmpSpec();
    virtual ~CmpSpec();
    CmpSpec(const CmpSpec&) = default;
    CmpSpec& operator=(const CmpSpec&) = default;

    // Reads the next record of a specification file: its code's low 12 bits, or 0 at the end
    // of the text, for a malformed header (silently) and for a record that is refused (with
    // "Error in CmpSpec file:\nLine: %s" to the message sink when one is given).
    int ReadRecord(CmpSpecLineSource& source, CmpSpecMessages* messages = nullptr);

    // The first port whose name begins with the prefix and has '0' + index as its fourth
    // character; null when none.
    PortSpec* FindPort(const char* prefix, int index);
    const PortSpec* FindPort(const char* prefix, int index) const;
    PortSpec* FindPortByString(const CString& prefix, int index) { return FindPort(prefix.GetString(), index); }
    const PortSpec* FindPortByString(const CString& prefix, int index) const { return FindPort(prefix.GetString(), index); }

    unsigned char m_class;               // bits 12 to 15 of the code
    char m_kind;                         // 'G', 'P', 'M', ... from the header's first word
    char m_name[32];
    char m_token[16];                    // symbol name
    char m_description[128];
    char m_group[32];
    char m_helpPage[256];
    char m_note[256];
    PortSpec m_ports[kPorts];
};
