// The whole object model at file level: one generated drawing holding every stored class,
// saved, read back and saved again; the same drawing cut at every length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "corpus/drawing.h"
#include "vld/fwexcept.h"
#include "vld/object.h"

namespace {

using namespace vld::diagram::corpus;

TEST(DiagramCorpus, SaveLoadSaveIsByteIdenticalAndTheTreesMatch) {
    const Drawing made = MakeDrawing(7, 2);
    const std::vector<BYTE> bytes = Save(made);
    const Drawing read = Load(bytes);
    ASSERT_NE(read.model.get(), nullptr);
    ASSERT_NE(read.position.get(), nullptr);
    EXPECT_EQ(Dump(read), Dump(made));
    EXPECT_EQ(Save(read), bytes);
}

TEST(DiagramCorpus, TheSameSeedGivesTheSameBytes) {
    const std::vector<BYTE> first = Save(MakeDrawing(11, 1));
    EXPECT_EQ(Save(MakeDrawing(11, 1)), first);
    // Ids come from the seed: another seed numbers the components differently.
    EXPECT_NE(Save(MakeDrawing(12, 1)), first);
}

// The class description the archive writes before the first object of a class.
bool describes(const std::vector<BYTE>& bytes, const CRuntimeClass* cls) {
    const std::size_t length = std::strlen(cls->m_lpszClassName);
    const WORD schema = WORD(cls->GetSchema());
    std::vector<BYTE> tag = {0xFF, 0xFF, BYTE(schema), BYTE(schema >> 8), BYTE(length), BYTE(length >> 8)};
    tag.insert(tag.end(), cls->m_lpszClassName, cls->m_lpszClassName + length);
    return std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end()) != bytes.end();
}

TEST(DiagramCorpus, TheArchiveNamesEveryStoredClass) {
    // Registered but never written under their own tag.
    const std::vector<std::string> untagged = {
        "CODProperty",    // the base of the property classes: only its subclasses are stored
        "CODImageEntry",  // written inline in the image record
        "CODSprite",      // drawing state of a transparent image, rebuilt after reading
    };
    const std::vector<BYTE> bytes = Save(MakeDrawing(3, 1));
    int checked = 0;
    for (const CRuntimeClass* cls : AfxGetRegisteredClasses()) {
        const std::string name = cls->m_lpszClassName;
        // The model's classes; the toolkit's bitmap tag is only read, as a pattern's alias.
        if (name.rfind("COD", 0) != 0 || !cls->IsSerializable()) continue;
        if (std::find(untagged.begin(), untagged.end(), name) != untagged.end()) continue;
        ++checked;
        EXPECT_TRUE(describes(bytes, cls)) << name << " is not in the drawing";
    }
    EXPECT_GE(checked, 40);
}

// The cuts are shared out over a few test processes that may run side by side.
constexpr int kCutShares = 4;

class DiagramCorpusCuts : public ::testing::TestWithParam<int> {};

TEST_P(DiagramCorpusCuts, EveryCutOfTheFileLoadsOrRaisesTheArchiveException) {
    const std::vector<BYTE> bytes = Save(MakeDrawing(5, 1));
    int loaded = 0;
    for (std::size_t n = std::size_t(GetParam()); n < bytes.size(); n += kCutShares) {
        try {
            const Drawing d = Load(std::span<const BYTE>(bytes.data(), n));
            ++loaded;
        } catch (const CArchiveException&) {
        } catch (...) {
            ADD_FAILURE() << "cut at " << n << " raised something else";
        }
    }
    // Only an empty archive reads (as no drawing at all).
    EXPECT_LE(loaded, 1);
}

INSTANTIATE_TEST_SUITE_P(Shares, DiagramCorpusCuts, ::testing::Range(0, kCutShares));

}  // namespace
