// Records of older schemas, assembled by hand in tests/data: each loads to the values its
// layout gives, is written back in the current schema, and that record loads to the same tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "corpus/drawing.h"
#include "vld/diagram/global.h"
#include "vld/diagram/image.h"
#include "vld/diagram/label.h"
#include "vld/diagram/line.h"
#include "vld/diagram/link.h"
#include "vld/diagram/shapes.h"
#include "vld/fwexcept.h"

namespace {

using vld::diagram::corpus::Dump;

// Appends the lowest bytes of x, low byte first: put(v, 5, 4) adds 05 00 00 00. A negative number
// cast to unsigned keeps its two's complement form, so d:-5 comes out as FB FF FF FF.
void put(std::vector<BYTE>& v, unsigned long long x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(BYTE(x >> (8 * i)));
}

// The notation of tests/data/README.md.
std::vector<BYTE> parseHex(std::istream& in, const std::string& name) {
    std::vector<BYTE> v;
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#' find gives npos and substr keeps the whole line. A '#' inside a quoted
        // text would end the line as well.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string w;
        // Tokens end at white space, so a quoted text cannot contain a blank.
        while (words >> w) {
            // Base 0 accepts decimal and 0x numbers, and also reads a leading 0 as octal. The wide
            // type takes 0xFFFFFFFF as well as negative values.
            auto number = [&](std::size_t from) { return std::strtoll(w.c_str() + from, nullptr, 0); };
            if (w.rfind("d:", 0) == 0) {
                put(v, static_cast<unsigned long long>(number(2)), 4);
            } else if (w.rfind("w:", 0) == 0) {
                put(v, static_cast<unsigned long long>(number(2)), 2);
            } else if (w.rfind("s:\"", 0) == 0) {
                // Drops the three opening characters and the closing quote: s:"note" is 8
                // characters long, so 4 are taken from position 3. The length goes out as one
                // byte, which limits how long a text may be.
                const std::string text = w.substr(3, w.size() - 4);
                v.push_back(BYTE(text.size()));
                v.insert(v.end(), text.begin(), text.end());
            } else if (w.rfind("class:", 0) == 0) {
                // The last colon parts the name from the schema. class:CODLinkComponent:1 becomes
                // FF FF, 01 00, 10 00 and then the 16 letters of the name.
                const std::size_t colon = w.rfind(':');
                const std::string cls = w.substr(6, colon - 6);
                put(v, 0xFFFF, 2);
                put(v, static_cast<unsigned long long>(number(colon + 1)), 2);
                put(v, cls.size(), 2);
                v.insert(v.end(), cls.begin(), cls.end());
            } else if (w == "null") {
                put(v, 0, 2);
            } else {
                // A malformed token is reported but still adds a byte, so the rest of the input is
                // parsed too.
                EXPECT_EQ(w.size(), 2u) << "token " << w << " in " << name;
                v.push_back(BYTE(std::strtoul(w.c_str(), nullptr, 16)));
            }
        }
    }
    return v;
}

std::vector<BYTE> readHex(const std::string& name) {
    // The folder comes in through the environment: objects that name the source folder would
    // differ between clones.
    const char* dir = std::getenv("VLD_DIAGRAM_TEST_DATA");
    // If the variable is not set the path starts at the root. A file that does not open is
    // reported below and yields an empty record.
    std::ifstream in(std::string(dir ? dir : "") + "/" + name);
    EXPECT_TRUE(in) << name;
    return parseHex(in, name);
}

std::vector<BYTE> hex(const char* text) {
    std::istringstream in(text);
    return parseHex(in, "inline record");
}

// One object of an archive, counted while the test holds it.
struct Loaded {
    SmartPtr<CODComponent> component;
    SmartPtr<CODProperty> property;
    // At most one of the two pointers is set. With neither set the result is null, which
    // checkFixture asserts against before using the object.
    const CObject* object() const {
        return component ? static_cast<const CObject*>(component.get()) : property.get();
    }
    std::string dump() const { return component ? Dump(component.get()) : Dump(property.get()); }
};

Loaded read(const std::vector<BYTE>& bytes) {
    // The counter belongs to the class and not to one model, so it is put back to 0 to keep
    // earlier loads from showing in this one.
    CODModel::TabIndexCounter() = 0;
    CArchive ar{std::span<const BYTE>(bytes)};
    CObject* o = ar.ReadObject(nullptr);
    // The reader has to use up the record; bytes left over mean that it and the layout in the data
    // disagree.
    EXPECT_EQ(ar.BytesLeft(), 0u);
    Loaded l;
    // The raw pointer from the archive is handed to the smart pointer of its kind. An object of
    // neither kind has no holder and is deleted here, leaving Loaded empty.
    if (auto* c = dynamic_cast<CODComponent*>(o)) l.component = SmartPtr<CODComponent>(c);
    else if (auto* p = dynamic_cast<CODProperty*>(o)) l.property = SmartPtr<CODProperty>(p);
    else delete o;
    return l;
}

// Each call starts a new archive, so the bytes begin with the object's own class description,
// where checkFixture looks for the schema.
std::vector<BYTE> write(const CObject* o) {
    std::vector<BYTE> bytes;
    CArchive ar(bytes);
    ar.WriteObject(o);
    return bytes;
}

// A failed ASSERT can only leave a void function, and this one has to return a reference, so a
// wrong class throws instead.
template <class T>
const T& as(const Loaded& l) {
    const T* t = dynamic_cast<const T*>(l.object());
    if (!t) throw std::runtime_error("not the expected class");
    return *t;
}

// Joins the dumps in list order, so comparing the text also checks the order of the properties.
std::string props(const CODComponent& c) {
    std::string s;
    for (const auto& p : c.GetProperties()) s += Dump(p.get());
    return s;
}

// A data file and the check of the values it must load to. The check sees the object as first
// read; the round trip is the same for every fixture and is done by checkFixture.
struct Fixture {
    const char* file;
    std::function<void(const Loaded&)> check;
};

// Two tests walk this table, so a new entry gets its values checked, is written and read back, and
// is cut at each length. An ASSERT in one of these lambdas leaves just the lambda: the round trip
// still runs after it.
const Fixture kFixtures[] = {
    {"component_schema1.hex",
     [](const Loaded& l) {
         const auto& c = as<CODComponent>(l);
         EXPECT_EQ(c.GetId(), 4242);
         EXPECT_EQ(c.GetBounds(), CRect(10, 20, 110, 70));
         // Type, name and visible flag come first, then the stored list.
         EXPECT_EQ(props(c),
                   "CODStringProperty 340: \"Box\"\nCODStringProperty 350: \"first\"\nCODBoolProperty 380: 0\n"
                   "CODIntProperty 210: 2\n");
     }},
    {"model_schema2.hex",
     [](const Loaded& l) {
         const auto& m = as<CODModel>(l);
         EXPECT_EQ(m.GetCanvasColor(), 0x00336699u);
         // Counts the properties with the canvas colour id, as the colour must end up in the list
         // once and not twice.
         int colours = 0;
         for (const auto& p : m.GetProperties()) colours += p->GetId() == OD_PROP_CANVAS_COLOR;
         EXPECT_EQ(colours, 1);
         EXPECT_EQ(m.GetCanvasSize(), CSize(2400, 3200));
         const CODPageSettings& s = m.PageSettings();
         ASSERT_TRUE(s.m_names.has_value());
         EXPECT_EQ(*s.m_names, (CGlobalBlock{1, 2, 3, 4}));
         EXPECT_FALSE(s.m_mode.has_value());
         EXPECT_EQ(s.m_dwFlags, 8u);
         // A4, 210 by 297 mm, in hundredths of a millimetre.
         EXPECT_EQ(s.m_paperSize, CSize(21000, 29700));
         EXPECT_EQ(s.m_margins, CRect(2000, 1500, 2000, 1500));
     }},
    {"line_schema1.hex",
     [](const Loaded& l) {
         const auto& p = as<CODLineProperties>(l);
         EXPECT_EQ(p.GetWidth(), 3);
         EXPECT_EQ(p.GetLogicalWidth(), 4);  // 3 points at 96 DPI
         EXPECT_EQ(p.GetStyle(), 2);
         EXPECT_EQ(p.GetColor(), 0x000000FFu);
     }},
    {"font_schema1.hex",
     [](const Loaded& l) {
         const auto& p = as<CODFontProperties>(l);
         EXPECT_EQ(p.GetFaceName(), "Arial");
         EXPECT_EQ(p.GetPointSize(), 12);
         EXPECT_EQ(p.GetHeight(), 16);  // 12 points at 96 DPI
         EXPECT_EQ(p.GetWeight(), 700);
         EXPECT_TRUE(p.GetItalic());
         EXPECT_FALSE(p.GetUnderline());
         EXPECT_TRUE(p.GetStrikeOut());
     }},
    {"orientation_schema1.hex",
     [](const Loaded& l) {
         const auto& p = as<CODOrientationProperties>(l);
         EXPECT_EQ(p.GetControlPoint(), 0);
         EXPECT_EQ(p.GetHorzSpacing(), -5);
         EXPECT_EQ(p.GetVertSpacing(), -7);
     }},
    {"label_schema1.hex",
     [](const Loaded& l) {
         const auto& c = as<CODLabelComponent>(l);
         EXPECT_EQ(c.GetText(), "note");
         EXPECT_TRUE(c.IsTextOrientationEnabled());
         EXPECT_EQ(c.GetVertexCount(), 4);
     }},
    {"ellipse_schema1.hex",
     [](const Loaded& l) {
         const auto& c = as<CODEllipseComponent>(l);
         EXPECT_EQ(c.GetVertexCount(), CODEllipseComponent::kVertexCount);
         EXPECT_EQ(c.GetBox(), CRect(0, 0, 100, 50));
     }},
    {"image_schema0.hex",
     [](const Loaded& l) {
         const auto& c = as<CODImageComponent>(l);
         EXPECT_FALSE(c.IsIcon());
         EXPECT_TRUE(c.GetTransparent());
         EXPECT_EQ(c.GetTransparentColor(), 0x0000FF00u);
         ASSERT_NE(c.GetEntry(), nullptr);
         EXPECT_EQ(c.GetEntry()->GetFileName(), "old.bmp");
         EXPECT_EQ(c.GetEntry()->GetDib().GetWidth(), 2);
     }},
    {"image_schema2.hex",
     [](const Loaded& l) {
         const auto& c = as<CODImageComponent>(l);
         EXPECT_FALSE(c.IsIcon());
         EXPECT_FALSE(c.GetTransparent());
         EXPECT_EQ(c.GetTransparentColor(), 0x00FF00FFu);
         ASSERT_NE(c.GetEntry(), nullptr);
         EXPECT_EQ(c.GetEntry()->GetFileName(), "older.bmp");
     }},
    {"fill_toolkit_pattern.hex",
     [](const Loaded& l) {
         const auto& p = as<CODFillProperties>(l);
         EXPECT_EQ(p.GetBrushStyle(), 3);
         EXPECT_EQ(p.GetBkMode(), 2);
         EXPECT_EQ(p.GetBkColor(), 0x00102030u);
         ASSERT_NE(p.GetPattern(), nullptr);
         EXPECT_EQ(p.GetPattern()->GetWidth(), 2);
         EXPECT_EQ(p.GetPattern()->GetPicture().pixels.size(), 4u);
     }},
    {"symbol_without_marker.hex",
     [](const Loaded& l) {
         const auto& s = as<CODSymbolComponent>(l);
         EXPECT_EQ(s.GetLabelCount(), 0);
         ASSERT_EQ(s.GetPortCount(), 1);
         EXPECT_EQ(s.GetPort(0)->GetPortTag(), 6);
         // The port must point back at this very symbol, so addresses are compared.
         EXPECT_EQ(s.GetPort(0)->GetOwner(), &s);
         EXPECT_EQ(s.GetPort(0)->GetLocation(), CPoint(40, 20));
         EXPECT_EQ(s.GetChildCount(), 1);
     }},
    {"link_plain_line.hex",
     [](const Loaded& l) {
         const auto& k = as<CODLinkComponent>(l);
         ASSERT_NE(k.GetLinkShape(), nullptr);
         // Made a std::string so that the letters are compared and not two char pointers.
         EXPECT_EQ(std::string(k.GetChild(0)->GetRuntimeClass()->m_lpszClassName), "CODLineLinkShape");
         EXPECT_EQ(k.GetChild(0)->GetId(), 51);
         EXPECT_EQ(k.GetVertexCount(), 3);
         EXPECT_EQ(CPoint(k.GetVertexAt(1)), CPoint(50, 30));
         auto* arrow = dynamic_cast<CODArrowEndpoint*>(k.GetEndEndpoint());
         ASSERT_NE(arrow, nullptr);
         EXPECT_EQ(arrow->GetLength(), 12);
         EXPECT_EQ(k.GetStartEndpoint(), nullptr);
     }},
};

// Kept apart from the test so that a failed ASSERT ends one fixture and the loop goes on with the
// next.
void checkFixture(const Fixture& f);

TEST(DiagramFixtures, OlderRecordsLoadToTheirValuesAndComeBackInTheCurrentSchema) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        try {
            checkFixture(f);
        } catch (const CException& e) {
            // Caught inside the loop, so a record that raises does not keep the later ones from
            // running.
            ADD_FAILURE() << "raised: " << e.Message();
        }
    }
}

void checkFixture(const Fixture& f) {
    {
        const Loaded old = read(readHex(f.file));
        ASSERT_NE(old.object(), nullptr);
        f.check(old);
        // Written back in the current schema: the class description carries the registered
        // schema, and the record loads to the same tree and writes the same bytes again.
        const std::vector<BYTE> current = write(old.object());
        const CRuntimeClass* cls = old.object()->GetRuntimeClass();
        ASSERT_GE(current.size(), 4u);
        // Bytes 0 and 1 are the FFFF tag and the schema follows, low byte first. The shift binds
        // tighter than the or, so 02 00 reads as 2 | (0 << 8) = 2.
        EXPECT_EQ(current[2] | current[3] << 8, int(cls->GetSchema()));
        const Loaded again = read(current);
        ASSERT_NE(again.object(), nullptr);
        EXPECT_EQ(again.dump(), old.dump());
        // Compared with the first rewrite and not with the data file, whose record may be in an
        // older schema.
        EXPECT_EQ(write(again.object()), current);
    }
}

TEST(DiagramFixtures, EveryCutOfAFixtureRaisesTheArchiveException) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        const std::vector<BYTE> bytes = readHex(f.file);
        // From a single byte up to one short of the record, so at least the last byte is missing
        // each time.
        for (std::size_t n = 1; n < bytes.size(); ++n) {
            CODModel::TabIndexCounter() = 0;
            CArchive ar{std::span<const BYTE>(bytes.data(), n)};
            CObject* o = nullptr;
            EXPECT_THROW(o = ar.ReadObject(nullptr), CArchiveException) << "cut at " << n;
            // When ReadObject throws, the assignment never happens. A pointer here means that a
            // cut record was accepted.
            EXPECT_EQ(o, nullptr);
        }
    }
}

// Records that fail after one of their parts referred back to the object being read: the
// reference was dropped, so the object is nobody's and goes with the failed read.
TEST(DiagramFixtures, ARecordFailingAfterAReferenceToItselfLeavesNothingBehind) {
    // The archive numbers the class description 1 and the object 2 as it meets them, so w:2 inside
    // the record refers to the very object still being read.
    const char* const cases[] = {
        // An ellipse without its four box corners, its child a reference to itself.
        "class:CODEllipseComponent:2 d:2  d:1 d:0  d:2 d:5 d:0 d:0 d:0 d:0 null d:0 d:1 w:2 null",
        // The same with the reference as its extra object.
        "class:CODEllipseComponent:2 d:2  d:1 d:0  d:2 d:5 d:0 d:0 d:0 d:0 null d:0 d:0 w:2",
        // A link without its two ends, its child a reference to itself.
        "class:CODLinkComponent:1 d:1  d:0xFFFFFFFF d:2 d:0 d:0 null d:0  d:2 d:5 d:0 d:0 d:0 d:0 null d:0 d:1 w:2 null",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const std::vector<BYTE> bytes = hex(text);
        CArchive ar{std::span<const BYTE>(bytes)};
        EXPECT_THROW(ar.ReadObject(nullptr), CArchiveException);
    }
    // What the leak checker finds at exit fails the test program.
}

}  // namespace

