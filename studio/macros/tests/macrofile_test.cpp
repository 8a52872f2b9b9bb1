#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vld/macros/macrofile.h"

namespace {

TEST(MacroFile, BodyNamesComeFromTheFileName) {
    struct Case { const char* file; const char* name; };
    const Case cases[] = {{"Amp.ktm", "Amp"},         {"x.khm.khm", "x"},        {"dir/Filter.khm", "Filter"},
                          {"C:\\m\\Mix.khm", "Mix"},  {"a/b\\Gate.ktm", "Gate"}, {"Plain", "Plain"},
                          {"dir/", ""},               {"Amp.KHM", "Amp.KHM"},
                          // The sheet's 8-bit text of the name as the file system has it.
                          {"m/caf\xc3\xa9.ktm", "caf\xe9"}, {"m/caf\xe9.ktm", "caf\xe9"},
                          {"\xce\xa3 Gain.ktm", "? Gain"}, {"\xe2\x82\xac\xf0\x9f\x92\x80.khm", "\x80?"}};
    for (const auto& c : cases) EXPECT_EQ(MacroBodyName(c.file), c.name) << c.file;
}

TEST(MacroFile, HelpTextEscapes) {
    EXPECT_EQ(EscapeHelpText("a;b\r\n"), "a$$$$b@@@@");
    EXPECT_EQ(UnescapeHelpText("a$$$$b@@@@"), "a;b\r\n");
    EXPECT_EQ(EscapeHelpText("plain text"), "plain text");
    // A lone CR or LF is no line break of the text form and stays.
    EXPECT_EQ(EscapeHelpText("a\nb\r"), "a\nb\r");
}

TEST(MacroFile, PortRecordBytes) {
    CDiagramPortStruct port;
    EXPECT_EQ(port.m_type, -1);
    port.m_name = "GrpIn1";
    port.m_type = 'A';
    port.m_value = 0.5f;
    port.m_min = -1.0f;
    port.m_max = 2.0f;
    port.m_description = "Gain";
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        ar.WriteObject(&port);
    }
    const std::vector<BYTE> expected = {
        0xFF, 0xFF, 0x00, 0x00, 18, 0, 'C', 'D', 'i', 'a', 'g', 'r', 'a', 'm', 'P', 'o', 'r', 't', 'S', 't', 'r', 'u',
        'c', 't',  // new class, schema 0
        6, 'G', 'r', 'p', 'I', 'n', '1', 'A', 0, 0, 0,        // name, type
        0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x40,  // value, minimum, maximum
        4, 'G', 'a', 'i', 'n'};
    EXPECT_EQ(bytes, expected);

    // The class reads whatever schema it was written with: its record decides.
    std::vector<BYTE> other = bytes;
    other[2] = 3;
    for (const auto* in : {&bytes, &other}) {
        CArchive ar{std::span<const BYTE>(*in)};
        std::unique_ptr<CObject> read(ar.ReadObject(RUNTIME_CLASS(CDiagramPortStruct)));
        auto* back = dynamic_cast<CDiagramPortStruct*>(read.get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->m_name, "GrpIn1");
        EXPECT_EQ(back->m_type, 'A');
        EXPECT_EQ(back->m_max, 2.0f);
        EXPECT_EQ(back->m_description, "Gain");
    }
    // Cut anywhere, the record raises the archive's exception and leaks nothing.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        CArchive ar{std::span<const BYTE>(bytes.data(), n)};
        EXPECT_THROW(delete ar.ReadObject(RUNTIME_CLASS(CDiagramPortStruct)), CArchiveException) << n;
    }
}

}  // namespace
