/*
 * Turns a circuit held as plain values into the bytes of a stream. Encode writes the header first,
 * then the records in vector order, all appended to one growing Bytes buffer. The circuit's
 * version decides which header fields go out, while each record carries its own version for its
 * own fields. Values are written as given, so the columns and rows of a table, for example, need
 * not agree with its matrix.
 */
#pragma once
// An independent writer of compiled circuit streams for the tests: a circuit described as
// plain values, encoded at any version with the version gates of the format, so that old
// streams can be made by hand and a read can be compared with what it should give.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cof {

struct Target {
    int32_t component, parameter, kind;
};

struct Record {
    int32_t kind = 0;
    int32_t version = 6400;
    std::string name;
    int32_t id = 0;
    std::vector<Target> targets;
    // component
    int32_t code = 0, count = 0, value = 0, link = 0, processor = 0;
    std::array<int32_t, 16> params{};
    // parameter table
    int32_t tableId = 0, selected = 1, columns = 0, rows = 0;
    std::vector<float> matrix{0.0f};
    // source file
    std::string file, folder;
    int32_t offset = 0, length = 0;
    // tags
    std::string info;
    std::string script, deco;  // with their terminators
    // data-store description, in file order
    std::array<int32_t, 19> settings{};
};

struct Circuit {
    int32_t version = 6400;
    int32_t rate = 0, slice = 0, device = 1;
    float frequency = 0.0f;
    std::array<int32_t, 25> cfg{};
    std::string memo;
    std::string macVars;  // empty: none; else written with its terminator
    std::vector<Record> records;
};

class Bytes {
public:
    std::vector<uint8_t> data;
    void i32(int32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    void raw(const void* p, std::size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
    }
    // Fills a fixed field: a 4-character name in a width of 32 gives 4 bytes and 28 zeros. The
    // string must not be longer than the field, because the unsigned subtraction would wrap.
    void text(const std::string& s, std::size_t width) {
        raw(s.data(), s.size());
        data.insert(data.end(), width - s.size(), 0);
    }
    void block(const std::string& s) {
        i32(int32_t(s.size()));
        raw(s.data(), s.size());
    }
};

// Past version 5888 the list is a count and that many triples. Up to 5888 it takes 301 words, 1204
// bytes, however many targets there are, and targets from the 101st on are not written.
inline void EncodeTargets(Bytes& b, const Record& r) {
    if (r.version > 5888) {
        b.i32(int32_t(r.targets.size()));
        for (auto t : r.targets) b.i32(t.component), b.i32(t.parameter), b.i32(t.kind);
        return;
    }
    b.i32(0x5A5A5A5A);  // ignored by readers
    // The old layout goes by column: targets (1,2,3) and (4,5,6) give 1, 4 and 98 zeros, then 2, 5
    // and 98 zeros, then 3, 6 and 98 zeros.
    for (int col = 0; col < 3; ++col)
        for (std::size_t i = 0; i < 100; ++i) {
            if (i >= r.targets.size()) {
                b.i32(0);
                continue;
            }
            const Target& t = r.targets[i];
            b.i32(col == 0 ? t.component : col == 1 ? t.parameter : t.kind);
        }
}

inline void EncodeRecord(Bytes& b, const Record& r) {
    b.i32(r.kind);
    b.i32(r.version);
    // A record without a positive version ends after its kind and version, except that kind 6
    // still carries its two blocks.
    if (r.version <= 0) {
        if (r.kind == 6) b.block(r.script), b.block(r.deco);
        return;
    }
    b.text(r.name, 32);
    b.i32(r.id);
    if (r.kind == 1) {
        b.i32(r.code);
        b.i32(r.count);
        for (int32_t p : r.params) b.i32(p);
        b.i32(r.value);
        b.i32(r.link);
        if (r.version >= 5376) b.i32(r.processor);
        return;
    }
    EncodeTargets(b, r);
    switch (r.kind) {
        case 2:
            b.i32(r.tableId), b.i32(r.selected), b.i32(r.columns), b.i32(r.rows);
            for (float f : r.matrix) b.f32(f);
            break;
        case 3:
            b.text(r.file, 500), b.text(r.folder, 500), b.i32(r.offset), b.i32(r.length);
            break;
        case 4:
        case 6:
            if (r.version >= 6400) b.block(r.info);
            if (r.kind == 6) b.block(r.script), b.block(r.deco);
            break;
        case 5:
            for (int32_t s : r.settings) b.i32(s);
            break;
    }
}

// The gates are strict: version 5376 has the 4096-byte memo but no macVars word, 5377 has both. At
// 6400 without macVars the header is 3196 bytes.
inline Bytes EncodeHeader(const Circuit& c) {
    Bytes b;
    int v = c.version;
    b.i32(v);
    if (v > 0) b.i32(c.rate), b.i32(c.slice);
    if (v > 4351) b.i32(c.device);
    if (v > 4607) {
        b.f32(c.frequency);
        for (int32_t w : c.cfg) b.i32(w);
    }
    if (v > 4864) b.text(c.memo, v > 5632 ? 3072 : 4096);
    if (v > 5376) {
        if (c.macVars.empty())
            b.i32(0);
        else
            b.block(c.macVars + std::string(1, '\0'));
    }
    return b;
}

// The boundaries are appended: one offset after the header and one after each record, so two
// records add three entries and the last equals the stream's size.
inline std::vector<uint8_t> Encode(const Circuit& c, std::vector<std::size_t>* boundaries = nullptr) {
    Bytes b = EncodeHeader(c);
    if (boundaries) boundaries->push_back(b.data.size());
    for (const Record& r : c.records) {
        EncodeRecord(b, r);
        if (boundaries) boundaries->push_back(b.data.size());
    }
    return b.data;
}

}  // namespace cof
