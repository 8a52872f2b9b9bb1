/*
 * Records what a control sink is told, so that tests can compare the calls themselves or look at
 * the objects they built up. Calls add a line to calls in the order they come (StoreError adds
 * none), and setters also change the object their handle stands for. Handles are positions in
 * objects counted from 1, given out by make and resolved by at, with 0 for none; a setter given an
 * unknown handle still logs its line but changes no object. Failures are arranged by name
 * beforehand, through refuse for creation and failVerify for verification.
 */
#include "vld/circuit/testing/recording_sink.h"

#include <bit>
#include <cstdio>
#include <sstream>

namespace vld::circuit::testing {

// Negative words show their two's complement: -1 gives 0xFFFFFFFF, which with its terminator still
// fits the buffer.
std::string Hex(int word) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", static_cast<unsigned>(word));
    return b;
}

// Keeps the bits instead of converting the value: 1.0f gives 0x3F800000, not 1.
int FloatWord(float value) { return std::bit_cast<int>(value); }

namespace {
std::string Num(float v) {
    // Stream format, not to_string: 0.5 is logged as "0.5" rather than "0.500000". Six significant
    // digits remain, so close values can look alike in the log.
    std::ostringstream s;
    s << v;
    return s.str();
}
std::string H(KTSinkHandle h) {
    std::string s = "#";
    s += std::to_string(h);
    return s;
}
// A null pointer must not reach std::string's constructor, so it reads as empty text.
std::string Text(const char* t) { return t ? t : ""; }
}  // namespace

// Creating a "Cmp" named Gain with code 16 logs "NewCmp Gain 16 -> #1" and returns 1. A name in
// refuse, whatever its kind, logs "-> none", returns 0 and adds no object, so the next success
// gets the handle this one would have had.
KTSinkHandle RecordingControlSink::make(const char* kind, const char* name, int code) {
    const std::string n = Text(name);
    const bool refused = refuse.count(n) > 0;
    std::string line = std::string("New") + kind + " " + n + " " + std::to_string(code);
    if (refused) {
        calls.push_back(line + " -> none");
        return 0;
    }
    Object o;
    o.kind = kind;
    o.name = n;
    o.code = code;
    objects.push_back(o);
    // The size after push_back is the new object's position counted from 1, which leaves 0 free to
    // mean none.
    const KTSinkHandle h = objects.size();
    calls.push_back(line + " -> " + H(h));
    return h;
}

RecordingControlSink::Object* RecordingControlSink::at(KTSinkHandle h) {
    // Checks both ends before subtracting, since 0 - 1 would wrap around in an unsigned handle.
    return h >= 1 && h <= objects.size() ? &objects[h - 1] : nullptr;
}

std::vector<const RecordingControlSink::Object*> RecordingControlSink::Of(const std::string& kind) const {
    std::vector<const Object*> out;
    for (const Object& o : objects)
        if (o.kind == kind) out.push_back(&o);
    return out;
}

const RecordingControlSink::Object* RecordingControlSink::Find(const std::string& kind, const std::string& name) const {
    // The first one created wins; later objects of the same kind and name are found through Of.
    for (const Object& o : objects)
        if (o.kind == kind && o.name == name) return &o;
    return nullptr;
}

void RecordingControlSink::ClearAll() {
    // Only counted and logged: objects stays as it was, so handles go on from the last one and a
    // test can still look at earlier objects.
    ++clears;
    calls.push_back("ClearAll");
}
void RecordingControlSink::SetTSlice(int slices) {
    timeSlices = slices;
    calls.push_back("SetTSlice " + std::to_string(slices));
}
void RecordingControlSink::SetSRate(int code) {
    rateCode = code;
    calls.push_back("SetSRate " + std::to_string(code));
}
void RecordingControlSink::SetSFreq(float hz) {
    frequency = hz;
    calls.push_back("SetSFreq " + Num(hz));
}
void RecordingControlSink::SetDefDevice(int device) {
    defDevice = device;
    calls.push_back("SetDefDevice " + std::to_string(device));
}
void RecordingControlSink::SetDevCfgCode(const int* words, int count) {
    // A negative count stores nothing, while the log line keeps the number as it was given.
    config.assign(words, words + (count > 0 ? count : 0));
    calls.push_back("SetDevCfgCode " + std::to_string(count));
}

KTSinkHandle RecordingControlSink::NewCmp(const char* name, int code) { return make("Cmp", name, code); }

int RecordingControlSink::SetComponent(KTSinkHandle component, int processor, int code, const int* words, int count,
                                       int wordA, int wordB) {
    // The line is written before the checks, so a refused call can be seen too. Handle 1,
    // processor 0, code 16, words 1 and 2, A 0 and B 3 give "Set #1 p0 0x10 [0x1 0x2] A=0x0 B=3".
    std::string line = "Set " + H(component) + " p" + std::to_string(processor) + " " + Hex(code) + " [";
    for (int k = 0; k < count && words; ++k) {
        if (k) line += ' ';
        line += Hex(words[k]);
    }
    line += "] A=" + Hex(wordA) + " B=" + std::to_string(wordB);
    calls.push_back(line);
    Object* o = at(component);
    // An unknown handle, a negative count or more than 16 words returns 0 and leaves the object
    // untouched.
    if (!o || count > 16 || count < 0) return 0;
    o->set = true;
    o->processor = processor;
    o->setCode = code;
    o->count = count;
    o->words.assign(words, words + count);
    o->wordA = wordA;
    o->wordB = wordB;
    return 1;
}

bool RecordingControlSink::NewMacVars(const char* text) {
    macroVariables = Text(text);
    calls.push_back("NewMacVars " + macroVariables);
    return true;
}

KTSinkHandle RecordingControlSink::NewMacTag(const char* name, int code, const char* decoration) {
    const KTSinkHandle h = make("MacTag", name, code);
    // Extends the line that make has just added, refused or not, so nothing may be logged between
    // the two.
    calls.back() += " deco=" + Text(decoration);
    return h;
}

bool RecordingControlSink::SetScript(KTSinkHandle macroTag, const char* text, int length) {
    calls.push_back("SetScript " + H(macroTag) + " " + std::to_string(length));
    // Takes length characters, zeros among them included; null text gives an empty script whatever
    // the length. The log holds only the length.
    if (Object* o = at(macroTag)) o->script.assign(text ? text : "", text ? static_cast<std::size_t>(length) : 0);
    return true;
}

KTSinkHandle RecordingControlSink::NewTag(const char* name, int code) { return make("Tag", name, code); }

bool RecordingControlSink::SetInfString(KTSinkHandle tag, const char* text, long length) {
    calls.push_back("SetInfString " + H(tag) + " " + Text(text));
    // info takes length characters, while the log line above stops at the first zero character.
    if (Object* o = at(tag)) o->info.assign(text ? text : "", text ? static_cast<std::size_t>(length) : 0);
    return true;
}

void RecordingControlSink::SetLimits(KTSinkHandle tag, float lower, float upper) {
    calls.push_back("SetLimits " + H(tag) + " " + Num(lower) + " " + Num(upper));
    if (Object* o = at(tag)) o->lower = lower, o->upper = upper;
}

int RecordingControlSink::AddTarget(KTSinkHandle object, int address, int slot, int typeLetter) {
    // A type letter of 0 is logged as '?', because a zero character would sit unseen in the line;
    // targets keeps the 0.
    calls.push_back("AddTarget " + H(object) + " " + Hex(address) + " " + std::to_string(slot) + " " +
                    std::string(1, static_cast<char>(typeLetter ? typeLetter : '?')));
    if (Object* o = at(object)) o->targets.push_back({address, slot, typeLetter});
    return 1;
}

KTSinkHandle RecordingControlSink::NewParTable(const char* name, int code) { return make("ParTable", name, code); }

int RecordingControlSink::InitializeTable(KTSinkHandle table, int kind, int columns, int rows, int flag) {
    calls.push_back("Initialize " + H(table) + " " + std::to_string(kind) + " " + std::to_string(columns) + " " +
                    std::to_string(rows) + " " + std::to_string(flag));
    // flag goes into the log line only; the object does not keep it.
    if (Object* o = at(table)) o->tableKind = kind, o->columns = columns, o->rows = rows;
    return 1;
}

void RecordingControlSink::AccRow(KTSinkHandle table, const float* values, int column, int count) {
    calls.push_back("AccRow " + H(table) + " " + std::to_string(column) + " " + std::to_string(count));
    // Replaces what the column held before. Null values or a count of 0 or less leave the column
    // alone.
    if (Object* o = at(table); o && values && count > 0) o->columnValues[column].assign(values, values + count);
}

void RecordingControlSink::SetIndexID(KTSinkHandle table, int column, float value) {
    calls.push_back("SetIndexID " + H(table) + " " + std::to_string(column) + " " + Num(value));
    if (Object* o = at(table)) o->indexValues[column] = value;
}

// Leaves no mark on the table: AccRow and SetIndexID name their column themselves.
void RecordingControlSink::SelectCol(KTSinkHandle table, int column) {
    calls.push_back("SelectCol " + H(table) + " " + std::to_string(column));
}

KTSinkHandle RecordingControlSink::NewSrcFile(const char* name, int code) { return make("SrcFile", name, code); }

void RecordingControlSink::SetSrcFile(KTSinkHandle file, const char* fileName, const char* folder, int length, int offset) {
    calls.push_back("SetSrcFile " + H(file) + " " + Text(fileName) + " " + Text(folder) + " " + std::to_string(length) +
                    " " + std::to_string(offset));
    if (Object* o = at(file)) o->fileName = Text(fileName), o->folder = Text(folder), o->length = length, o->offset = offset;
}

void RecordingControlSink::AddMemo(const char* text) {
    memos.push_back(Text(text));
    calls.push_back("AddMemo " + Text(text));
}

KTSinkHandle RecordingControlSink::NewWYStore(const char* name, int code) { return make("WYStore", name, code); }

void RecordingControlSink::SetStoreSettings(KTSinkHandle store, const KTStoreSettings& s) {
    // M is optional: "-" stands for unset, so the log tells it apart from M=0.
    calls.push_back("SetStoreSettings " + H(store) + " T=" + std::to_string(s.T) + " F=" + std::to_string(s.F) +
                    " B=" + std::to_string(s.B) + " D=" + std::to_string(s.D) + " S=" + std::to_string(s.S) +
                    " C=" + std::to_string(s.C) + " H=" + std::to_string(s.H) +
                    " M=" + (s.M ? std::to_string(*s.M) : std::string("-")));
    if (Object* o = at(store)) o->store = s;
}

long RecordingControlSink::VerifyTags(KTSinkHandle store) {
    calls.push_back("VerifyTags " + H(store));
    const Object* o = at(store);
    // Reads as (o && count) ? 0 : 1, so an unknown handle passes and only a store named in
    // failVerify fails.
    return o && failVerify.count(o->name) ? 0 : 1;
}

std::string RecordingControlSink::StoreError(KTSinkHandle store) {
    const Object* o = at(store);
    // Same test as in VerifyTags, so verifyError comes back for exactly the stores that fail
    // there, even if VerifyTags was not called first.
    return o && failVerify.count(o->name) ? verifyError : std::string();
}

}  // namespace vld::circuit::testing
