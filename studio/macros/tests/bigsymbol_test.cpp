/*
 * Checks how a macro body, a CBigSymbol, is turned into bytes by WriteMacroFile and read back by
 * ReadMacroFile. Helpers build nested bodies and faces in memory; the tests write them, compare or
 * damage the bytes at computed offsets, and read them again. A refused read gives a null result
 * and a cause, one of the CArchiveException codes. The offsets rest on the archive layout (class
 * description, version word, description, components, port groups, face), so a change of the
 * format shifts them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "vld/macros/bigsymbol.h"

namespace {

std::unique_ptr<CDiagramPortStruct> Port(const char* name, int type, float value) {
    auto p = std::make_unique<CDiagramPortStruct>();
    p->m_name = name;
    p->m_type = type;
    p->m_value = value;
    // A value of 3 gives a range of -3 to 6, so value, minimum and maximum differ unless the value
    // is 0.
    p->m_min = -value;
    p->m_max = 2 * value;
    p->m_description = CString("about ") + name;
    return p;
}

// A body with inner symbols and ports in all four groups.
std::unique_ptr<CBigSymbol> BigBody(const char* description) {
    auto body = std::make_unique<CBigSymbol>();
    body->m_description = description;
    for (int i = 0; i < 3; ++i) {
        auto* inner = new CODSymbolComponent;
        inner->SetName(CString("Inner") + CString(std::to_string(i)));
        EXPECT_TRUE(body->AddComponent(inner));
    }
    for (int g = 1; g <= CBigSymbol::kGroups; ++g) {
        // Group g gets g ports, so a mixed-up group shows by its size. Port 1 of group 2 is named
        // G2P1 and has type 'C' and value 3.
        for (int i = 0; i < g; ++i) body->Group(g).push_back(Port(("G" + std::to_string(g) + "P" + std::to_string(i)).c_str(), 'A' + g, float(g + i)));
    }
    return body;
}

CDiagramSymbol* BigFace(std::unique_ptr<CBigSymbol> copy) {
    auto* face = new CDiagramSymbol;
    face->m_varText = "NAME=Gain;TYPE=D;VALUE=1;\r\n";
    face->m_gridX = 8.0f;
    face->m_gridY = 4.0f;
    face->m_linkedPath = "/macros/Amp.khm";
    face->m_linkedTime = 1700000000;
    // The face takes over the copy; null leaves it without a body, which ends the nesting.
    face->SetBody(std::move(copy));
    return face;
}

// The sheet shape: body -> face -> body copy -> face copy -> null.
std::unique_ptr<CBigSymbol> SheetShape() {
    auto copy = BigBody("copy");
    copy->SetFace(BigFace(nullptr));
    auto body = BigBody("Description:  amplifier");
    body->SetFace(BigFace(std::move(copy)));
    return body;
}

std::vector<std::size_t> Find(const std::vector<BYTE>& bytes, DWORD word) {
    std::vector<std::size_t> at;
    // Every byte offset is tried, not only multiples of four, because strings of odd length shift
    // the words behind them. Adding 4 to i instead of taking it from the size keeps a short vector
    // from wrapping around below zero.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        DWORD w;
        std::memcpy(&w, &bytes[i], 4);
        if (w == word) at.push_back(i);
    }
    return at;
}

TEST(BigSymbol, BytesRoundTripInBothShapes) {
    auto exported = BigBody("exported");
    exported->SetFace(BigFace(nullptr));
    // release gives up ownership so that both bodies fit one list of raw pointers; held takes each
    // one back at the start of its round.
    for (auto* body : {SheetShape().release(), exported.release()}) {
        std::unique_ptr<CBigSymbol> held(body);
        const std::vector<BYTE> bytes = WriteMacroFile(*held);
        auto back = ReadMacroFile("dir/Amp.khm", bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->m_name, "Amp");
        EXPECT_EQ(back->m_description, held->m_description);
        ASSERT_NE(back->GetComponents(), nullptr);
        EXPECT_EQ(back->GetComponents()->GetSize(), 3);
        for (int g = 1; g <= 4; ++g) {
            ASSERT_EQ(back->Group(g).size(), std::size_t(g));
            EXPECT_EQ(back->Group(g)[0]->m_type, 'A' + g);
        }
        ASSERT_NE(back->GetFace(), nullptr);
        EXPECT_EQ(back->GetFace()->m_linkedPath, "/macros/Amp.khm");
        EXPECT_EQ(back->GetFace()->m_linkedTime, 1700000000);
        // Comparing the bytes of a second writing covers the fields not compared above, such as
        // the port ranges and the nested body copy of the sheet shape.
        EXPECT_EQ(WriteMacroFile(*back), bytes);
    }
}

TEST(BigSymbol, GroupsAreWrittenInTheOrderOneThreeTwoFour) {
    CBigSymbol body;
    body.Group(1).push_back(Port("a", 1, 1));
    body.Group(3).push_back(Port("b", 3, 1));
    body.Group(3).push_back(Port("c", 3, 1));
    const auto bytes = WriteMacroFile(body);
    // Version word, empty description, no inner components; then the counts 1, 2, 0, 0.
    const std::vector<BYTE> head = {0xFF, 0xFF, 1, 0, 10, 0, 'C', 'B', 'i', 'g', 'S', 'y', 'm', 'b', 'o', 'l',
                                    0x02, 0x00, 0x34, 0x12, 0, 0, 1, 0, 0, 0};
    // The size check comes first because equal reads 26 bytes: 16 of class description, 4 of
    // version word, 1 for the empty description, 1 for no components and 4 for the first count.
    ASSERT_GT(bytes.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    auto back = ReadMacroFile("x", bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Group(3)[1]->m_name, "c");
    EXPECT_EQ(back->GetComponents(), nullptr);
    EXPECT_EQ(back->GetFace(), nullptr);
}

TEST(BigSymbol, NamesVersionsAndRefusals) {
    auto body = SheetShape();
    const auto bytes = WriteMacroFile(*body);
    for (const auto& [file, name] : std::vector<std::pair<const char*, const char*>>{
             {"Amp.ktm", "Amp"}, {"x.khm.khm", "x"}, {"dir/Filter.khm", "Filter"}}) {
        auto read = ReadMacroFile(file, bytes);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->m_name, name);
    }
    // Two bytes each for the new-class tag, the schema and the name length, then ten letters.
    const std::size_t version = 16;  // after the class description of "CBigSymbol"
    ASSERT_EQ(Find(bytes, CBigSymbol::kVersionWord).front(), version);

    // Only the low byte of the version word counts.
    auto plain = bytes;
    plain[version + 2] = plain[version + 3] = 0;
    EXPECT_NE(ReadMacroFile("a", plain), nullptr);

    int cause = 0;
    auto schema = bytes;
    // Bytes 2 and 3 hold the schema number, which was written as 1.
    schema[2] = 2;
    EXPECT_EQ(ReadMacroFile("a", schema, &cause), nullptr);
    EXPECT_EQ(cause, CArchiveException::badSchema);
    auto other = bytes;
    other[6] = 'X';  // "XBigSymbol": no such class
    EXPECT_EQ(ReadMacroFile("a", other, &cause), nullptr);
    EXPECT_EQ(cause, CArchiveException::badClass);

    // A version-1 body reads without an image and is refused with one.
    CBigSymbol bare;
    auto old = WriteMacroFile(bare);
    old[version] = 1;
    EXPECT_NE(ReadMacroFile("a", old), nullptr);
    // The last byte of a bare body is the flag for a face. Setting it to 1 announces one, and the
    // two added bytes keep the data from simply ending there.
    old.back() = 1;
    old.insert(old.end(), {0, 0});
    EXPECT_EQ(ReadMacroFile("a", old, &cause), nullptr);
    EXPECT_EQ(cause, CArchiveException::badClass);
}

TEST(BigSymbol, ASharedBodyCopyIsRefused) {
    // The face's body copy made a reference to the body that holds the face: index 2 (the
    // class "CBigSymbol" took 1).
    CBigSymbol copy;
    auto body = BigBody("outer");
    body->SetFace(BigFace(std::make_unique<CBigSymbol>()));
    auto bytes = WriteMacroFile(*body);
    const auto versions = Find(bytes, CBigSymbol::kVersionWord);
    ASSERT_EQ(versions.size(), 3u);  // body, face, copy
    // The class was described earlier in the file, so the copy has only a two-byte tag in front of
    // its version word.
    const std::size_t tag = versions[2] - 2;
    const std::size_t copyEnd = versions[2] + 4 + 1 + 1 + 16 + 1;  // version, "", no holder, four counts, no face
    // The copy's tag and the 23 bytes of its contents are left out and the tag 2 is put in their
    // place; what follows them is kept as it was.
    std::vector<BYTE> shared(bytes.begin(), bytes.begin() + long(tag));
    shared.push_back(2);
    shared.push_back(0);
    shared.insert(shared.end(), bytes.begin() + long(copyEnd), bytes.end());
    int cause = 0;
    EXPECT_EQ(ReadMacroFile("a", shared, &cause), nullptr);
    EXPECT_EQ(cause, CArchiveException::badIndex);
}

TEST(BigSymbol, APortCountBeyondTheBytesIsRefusedAtOnce) {
    CBigSymbol body;
    auto bytes = WriteMacroFile(body);
    const std::size_t count = 16 + 4 + 1 + 1;  // the first group's count
    // Four bytes of 0xFF make a count of 4294967295 ports, far more than the bytes left could
    // hold.
    bytes[count] = bytes[count + 1] = bytes[count + 2] = bytes[count + 3] = 0xFF;
    int cause = 0;
    EXPECT_EQ(ReadMacroFile("a", bytes, &cause), nullptr);
    EXPECT_EQ(cause, CArchiveException::endOfFile);
}

TEST(BigSymbol, AFileCutAnywhereFailsCleanly) {
    const auto bytes = WriteMacroFile(*SheetShape());
    // n stops one short of the full length, which would read well. cause is reset for each n, so
    // the cause of an earlier cut cannot pass for this one.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        int cause = 0;
        EXPECT_EQ(ReadMacroFile("a", std::span<const BYTE>(bytes.data(), n), &cause), nullptr) << n;
        EXPECT_NE(cause, CArchiveException::none) << n;
    }
}

TEST(BigSymbol, AFaceCopiesItsBody) {
    auto body = SheetShape();
    std::unique_ptr<CODComponent> clone(body->GetFace()->Clone());
    auto* face = dynamic_cast<CDiagramSymbol*>(clone.get());
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->GetBody(), nullptr);
    // The clone needs a body of its own: another object, but one that writes the same bytes.
    EXPECT_NE(face->GetBody(), body->GetFace()->GetBody());
    EXPECT_EQ(WriteMacroFile(*face->GetBody()), WriteMacroFile(*body->GetFace()->GetBody()));
    EXPECT_EQ(face->m_varText, body->GetFace()->m_varText);
}

}  // namespace
