// The documents on the bus as a host program sees them: finding them, their properties and
// methods, the notices, the studio's document-information request, and the interface
// description checked against the dispatch table.
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QXmlStreamReader>

#include <map>
#include <set>
#include <string>

#include "bus_fixture.h"

namespace {

// Adds a visible fake main window to the bus fixture. The window outlasts the documents, because
// TearDown destroys them before the members here go.
class DocumentBusTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        window.visible = true;
    }
    FakeStudioWindow window;
    // Declared after window, so it is destroyed first and the fake is uninstalled while it still
    // exists.
    ScopedStudioWindow installed{&window};
};

// Follows the answer of GetActiveObject as documents come and go: an error with none, the newest
// of two, the older one once the newest is destroyed, and the error again at the end.
TEST_F(DocumentBusTest, HostFindsTheNewestLiveDocument) {
    EXPECT_EQ(ActiveObject(), QLatin1String(kUnavailableError));
    Wyvane& first = NewDocument();
    Wyvane& second = NewDocument();
    const QString firstPath = bus->PathOf(&first), secondPath = bus->PathOf(&second);
    EXPECT_EQ(ActiveObject(), secondPath);
    EXPECT_EQ(ActiveObject(QStringLiteral("{990cc03f-edfd-4c68-9835-8ddf0a532ef9}")), secondPath);
    EXPECT_EQ(ActiveObject(QStringLiteral("{00000000-0000-0000-0000-000000000000}")), QLatin1String(kUnavailableError));

    // Until a host sets them, the id and the mode read -1.
    EXPECT_EQ(Get(secondPath, "AppID").toInt(), -1);
    EXPECT_EQ(Get(secondPath, "AppMode").toInt(), -1);
    EXPECT_EQ(Get(secondPath, "AppReadOnly"), QVariant(false));

    // Revoked at destruction: the older document answers again, and the dead path is gone.
    docs.pop_back();
    EXPECT_EQ(ActiveObject(), firstPath);
    EXPECT_EQ(CallDoc(secondPath, "Dummy").type(), QDBusMessage::ErrorMessage);

    // Disconnected clients find nothing there any more.
    first.DisconnectClients();
    // The document itself still lives in docs here; only its object on the bus is gone.
    EXPECT_EQ(CallDoc(firstPath, "Dummy").type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(ActiveObject(), QLatin1String(kUnavailableError));
}

TEST_F(DocumentBusTest, WindowNoticesGoToTheHostOnly) {
    Wyvane& doc = NewDocument();
    const QString path = bus->PathOf(&doc);
    doc.OnMainWindowPosChanged();  // the window as it stood before the host came

    // A bystander listening for the same signal hears nothing: notices are addressed.
    const QString otherName = ConnectionName("bystander");
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, otherName);
    NoticeCatcher bystander;
    ASSERT_TRUE(other.connect(studio.baseService(), path, QLatin1String(kDocumentInterface),
                              QStringLiteral("HostNotice"), &bystander, SLOT(HostNotice(int, int, int))));

    BeHost(path, 1);
    EXPECT_EQ(Get(path, "ServerWndHandle").toInt(), 0x5150);
    const RECT r = window.rect;
    // The size stays the same, so this is a pure move by 30 and 40; the second call keeps that
    // position and changes only the size. OnMainWindowPosChanged is called by hand after each, in
    // place of the real window's event.
    CallDoc(path, "SetAppWndPos", {int(r.left) + 30, int(r.top) + 40, int(r.right - r.left), int(r.bottom - r.top)});
    doc.OnMainWindowPosChanged();
    CallDoc(path, "SetAppWndPos", {int(r.left) + 30, int(r.top) + 40, 640, 480});
    doc.OnMainWindowPosChanged();
    // Reported once more with the window unchanged since the last report.
    doc.OnMainWindowPosChanged();
    ASSERT_TRUE(WaitNotices(3));
    // The 7 in each wParam is the AppID that BeHost set. The whole list is compared, so an extra
    // notice or another order fails too.
    const std::vector<Notice> expected = {{1025, 7, 1}, {1025, 7, 0}, {1026, 7, 0}};
    EXPECT_EQ(catcher.notices, expected);

    // The answer is x, y, width and height, so items 2 and 3 are the size set above.
    const QDBusMessage pos = CallDoc(path, "GetAppWndPos");
    ASSERT_EQ(pos.arguments().size(), 4);
    EXPECT_EQ(pos.arguments()[2].toInt(), 640);
    EXPECT_EQ(pos.arguments()[3].toInt(), 480);

    // Gives a stray notice its chance to arrive before the bystander's list is checked.
    RoundTrip();
    EXPECT_TRUE(bystander.notices.empty());
    QDBusConnection::disconnectFromBus(otherName);
}

// Destroys a document under a host in two modes: mode 0 must send one notice carrying the closing
// marker, mode 2 must send none.
TEST_F(DocumentBusTest, ClosingNoticeFollowsTheMode) {
    struct Case {
        int mode;
        std::vector<Notice> expected;
    };
    const Case cases[] = {
        {0, {{1027, 7, kHostClosingMarker}}},
        {2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The catcher is shared by both rounds, so the notice of the first must not count in the
        // second.
        catcher.notices.clear();
        Wyvane& doc = NewDocument();
        BeHost(bus->PathOf(&doc), c.mode);
        // Destroying the document is what sends the notice; the bus and the host's connection are
        // still up at this point.
        docs.clear();
        // WaitNotices could not prove that nothing comes, so a round trip marks the moment by
        // which a notice would have arrived.
        RoundTrip();
        EXPECT_EQ(catcher.notices, c.expected);
    }
}

TEST_F(DocumentBusTest, HostThatLeftGetsNothing) {
    Wyvane& doc = NewDocument();
    BeHost(bus->PathOf(&doc), 1);
    EXPECT_TRUE(doc.HostWindowExists());
    // Taken while the connection is open; the loop below needs the name after the host has gone.
    const QString hostUnique = host.baseService();
    host = QDBusConnection(QString());  // the last reference: the connection closes
    QDBusConnection::disconnectFromBus(hostName);
    // The bus sees the host go in its own time.
    QDeadlineTimer deadline(10000);
    // Until the bus has dropped the name, HostWindowExists would still answer true. The deadline
    // keeps a name that stays from hanging the test.
    while (studio.interface()->isServiceRegistered(hostUnique) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(doc.HostWindowExists());
    doc.SetAppWndPos(5, 5, 300, 300);
    doc.OnMainWindowPosChanged();
    // Mode 0 is the one in which closing sends a notice, so both a window change and a closing are
    // tried without a host.
    doc.SetAppMode(0);
    docs.clear();  // the closing notice finds no host
    QCoreApplication::processEvents();
    EXPECT_TRUE(catcher.notices.empty());
}

TEST_F(DocumentBusTest, MethodsAnswerAsTheTableSays) {
    Wyvane& doc = NewDocument();
    const QString path = bus->PathOf(&doc);
    // The id turns up as wParam in the messages posted below.
    Set(path, "AppID", 7);

    EXPECT_EQ(CallDoc(path, "CircuitHasChanged").arguments(), QList<QVariant>{0});
    CallDoc(path, "WBModeChanged", {4});
    // CircuitHasChanged posts the first message and WBModeChanged the second, whose lParam is the
    // 4 it was given.
    const std::vector<FakeStudioWindow::Posted> posted = {{1057, 7, 0}, {1058, 7, 4}};
    EXPECT_EQ(window.posted, posted);
    // The studio side runs inside the test process, so its process id is the test's own.
    EXPECT_EQ(CallDoc(path, "GetPID").arguments(), QList<QVariant>{int(::getpid())});

    // These methods take a variant, so the text is wrapped once more. CallMethod passes them a
    // null pointer instead of the text, and the answer is 0.
    const QVariant text = QVariant::fromValue(QDBusVariant(QStringLiteral("x.kho")));
    struct Case {
        const char* member;
        QList<QVariant> args;
        QList<QVariant> answer;
    };
    // The rows run in order on one document, and some depend on earlier ones: GetPreferences reads
    // back what SetPreferences stored, where 3, 9, 0, 5 has become 3, 1, 0, 0. SetProjectPath and
    // SetIsClosing leave state that is checked after the loop.
    const Case cases[] = {
        {"LoadApp", {QStringLiteral("a.khx")}, {0}},
        {"SaveApp", {QStringLiteral("C:\\dir\\x")}, {0}},
        {"CloseDoc", {QStringLiteral("x")}, {0}},
        {"StartBlockRecording", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {}},
        {"EndBlockRecording", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {}},
        {"GetKHOFileName", {text}, {0}},
        {"PutKHOFileName", {text}, {0}},
        {"GetOstorName", {text}, {0}},
        {"PutOstorName", {text}, {0}},
        {"SetUseOstor", {QStringLiteral("a"), QStringLiteral("b")}, {true}},
        {"SetProjectPath", {QStringLiteral("C:\\\\Data\\\\P")}, {true}},
        {"SetIsClosing", {}, {0}},
        {"SetPreferences", {3, 9, 0, 5}, {}},
        {"GetPreferences", {}, {3, 1, 0, 0}},
        {"IsAppDirty", {}, {false}},
        {"AnyPopups", {}, {false}},
        {"Dummy", {}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        const QDBusMessage r = CallDoc(path, c.member, c.args);
        // Stops the test here, since the arguments of an error reply would only give a misleading
        // second failure.
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        EXPECT_EQ(r.arguments(), c.answer);
    }
    // The path went in with doubled backslashes and is kept with single ones.
    EXPECT_EQ(doc.GetProjectPath(), "C:\\Data\\P");
    EXPECT_TRUE(doc.GetClosingFlag());

    // Wrong arguments are refused before they reach the document.
    EXPECT_EQ(CallDoc(path, "SetAppWndPos", {1, 2}).errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    // No table entry has this name, so handleMessage declines the call and the connection itself
    // answers the error.
    EXPECT_EQ(CallDoc(path, "NoSuchMethod").type(), QDBusMessage::ErrorMessage);
}

// A document that keeps the texts its narrowing methods were given.
class DocbusTextRecordingDoc : public Wyvane {
public:
    // Flat list in order of arrival: one call adds two or three entries, and calls are not
    // separated.
    std::vector<std::string> texts;
    void StartBlockRecording(const CString& a, const CString& b, const CString& c) override { Keep({a, b, c}); }
    void EndBlockRecording(const CString& a, const CString& b, const CString& c) override { Keep({a, b, c}); }
    BOOL SetUseOstor(const CString& a, const CString& b) override {
        Keep({a, b});
        // Reaches the caller as the true that the good call below expects.
        return TRUE;
    }

private:
    void Keep(std::initializer_list<CString> args) {
        // Stores the raw 8-bit bytes, so the test can check the exact encoding and not just the
        // characters.
        for (const CString& t : args)
            texts.push_back(t.str());
    }
};

TEST_F(DocumentBusTest, TextTheCircuitCannotKeepIsRefusedWhole) {
    auto owned = std::make_unique<DocbusTextRecordingDoc>();
    // Taken before the pointer moves into docs, which owns the document from then on; the
    // fixture's list knows it only as a Wyvane.
    DocbusTextRecordingDoc& doc = *owned;
    docs.push_back(std::move(owned));
    const QString path = bus->PathOf(&doc);
    // None of these exist in Windows-1252. The emoji also lies beyond the 16-bit range, so QString
    // holds it as a surrogate pair.
    const QString omega = QStringLiteral("\u03A9 gain"), kanji = QStringLiteral("\u5730\u56F3"),
                  emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        const char* member;
        QList<QVariant> args;
    };
    // The bad text stands first, last and in the middle, so a check that looked at only one
    // position would fail here.
    const Case refused[] = {
        {"StartBlockRecording", {omega, QStringLiteral("b"), QStringLiteral("c")}},
        {"StartBlockRecording", {QStringLiteral("a"), QStringLiteral("b"), emoji}},
        {"EndBlockRecording", {QStringLiteral("a"), kanji, QStringLiteral("c")}},
        {"SetUseOstor", {QStringLiteral("a"), omega}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.member);
        const QDBusMessage r = CallDoc(path, c.member, c.args);
        EXPECT_EQ(r.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        // A wrong signature gives the same error name, so the wording shows that the text was the
        // reason.
        EXPECT_TRUE(r.errorMessage().contains(QStringLiteral("cannot keep"))) << r.errorMessage().toStdString();
    }
    // Not even the good arguments of a refused call, such as the plain "a", may have reached the
    // document.
    EXPECT_TRUE(doc.texts.empty());

    // Windows-1252 text beyond ASCII passes as its bytes, and the next good call works.
    const QDBusMessage ok = CallDoc(path, "SetUseOstor", {QStringLiteral("d\u00E5ta \u20AC"), QStringLiteral("b")});
    ASSERT_EQ(ok.type(), QDBusMessage::ReplyMessage) << ok.errorMessage().toStdString();
    EXPECT_EQ(ok.arguments(), QList<QVariant>{true});
    // U+00E5 becomes the single byte E5 and the euro sign U+20AC becomes 80, where UTF-8 would
    // have taken two and three bytes.
    EXPECT_EQ(doc.texts, (std::vector<std::string>{"d\xE5ta \x80", "b"}));
}

TEST_F(DocumentBusTest, Properties) {
    Wyvane& doc = NewDocument();
    const QString path = bus->PathOf(&doc);
    EXPECT_EQ(Get(path, "UseProjectOstor"), QVariant(true));
    Set(path, "UseProjectOstor", false);
    // Writing false is accepted but changes nothing; the property still reads true.
    EXPECT_EQ(Get(path, "UseProjectOstor"), QVariant(true));
    Set(path, "AppRunMode", 3);
    EXPECT_EQ(doc.GetAppRunMode(), 3);
    Set(path, "AppDirty", true);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(Get(path, "AppDirty"), QVariant(true));
    Set(path, "AppReadOnly", true);
    // AppDirty was set to true just before, yet a read-only document reports false.
    EXPECT_EQ(Get(path, "AppDirty"), QVariant(false));
    // Drops what was recorded earlier, so that exactly one SW_HIDE can be expected.
    window.shows.clear();
    Set(path, "AppVisible", 0);
    EXPECT_EQ(window.shows, std::vector<int>{SW_HIDE});
    EXPECT_EQ(Get(path, "AppVisible").toInt(), 0);

    // A value of the wrong type or an unknown property is refused.
    EXPECT_EQ(Set(path, "AppID", QStringLiteral("7")).type(), QDBusMessage::ErrorMessage);
    // The text "7" was not converted to a number: SetProperty is reached only with the exact type,
    // so the id keeps its initial -1.
    EXPECT_EQ(Get(path, "AppID").toInt(), -1);
    EXPECT_EQ(Set(path, "NoSuchProperty", 1).type(), QDBusMessage::ErrorMessage);

    const QDBusMessage all = Call(path, "org.freedesktop.DBus.Properties", "GetAll", {QLatin1String(kDocumentInterface)});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage);
    // A map arrives as a QDBusArgument still to be unpacked, hence qdbus_cast and not toMap.
    const QVariantMap map = qdbus_cast<QVariantMap>(all.arguments().value(0));
    EXPECT_EQ(map.size(), 8);
    EXPECT_EQ(map.value(QStringLiteral("AppRunMode")).toInt(), 3);
}

// ---- the interface description ----

struct Member {
    std::string kind;  // "property" or "method"
    std::string in, out;
    // A set, because one name can carry several dispatch ids.
    std::set<int> ids;
};

// Collects the properties and methods of the document's interface by name, and the closing marker
// from its signal's annotation. It reads the bare description as well as a full introspection
// reply, where the connection lists further interfaces; ours keeps those out. Argument types are
// joined into signatures, so four outputs of type i give "iiii".
std::map<std::string, Member> ParseInterface(const QString& xml, std::string* marker) {
    std::map<std::string, Member> members;
    QXmlStreamReader r(xml);
    Member* current = nullptr;
    bool inSignal = false, ours = false;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::EndElement && r.name() == QLatin1String("interface"))
            ours = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto a = r.attributes();
        const QString name = a.value(QLatin1String("name")).toString();
        if (r.name() == QLatin1String("interface"))
            ours = name == QLatin1String(kDocumentInterface);
        if (!ours)
            continue;
        if (r.name() == QLatin1String("property") || r.name() == QLatin1String("method")) {
            inSignal = false;
            // The pointer stays good while more names are added, as std::map does not move its
            // elements.
            current = &members[name.toStdString()];
            current->kind = r.name().toString().toStdString();
            if (current->kind == "property")
                current->out = a.value(QLatin1String("type")).toString().toStdString();
        } else if (r.name() == QLatin1String("signal")) {
            inSignal = true;
            // Otherwise the signal's arguments would be added to the signature of the method
            // before it.
            current = nullptr;
        } else if (r.name() == QLatin1String("arg") && current) {
            const auto type = a.value(QLatin1String("type")).toString().toStdString();
            (a.value(QLatin1String("direction")) == QLatin1String("out") ? current->out : current->in) += type;
        } else if (r.name() == QLatin1String("annotation")) {
            const QString value = a.value(QLatin1String("value")).toString();
            if (inSignal && name == QLatin1String("com.veldane.TAvixEx.ClosingMarker"))
                *marker = value.toStdString();
            else if (current && name.endsWith(QLatin1String("DispatchId")))
                current->ids.insert(value.toInt());
        }
    }
    // atEnd() is also true after a parse error, so without this check a broken description would
    // look like a short one.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return members;
}

// Compares both ways: the loop finds each table entry in the description with the same kind, id
// and signatures, and the count at the end shows that the description has nothing more.
TEST(DocumentInterface, DescriptionMatchesTheDispatchTable) {
    std::string marker;
    const auto members = ParseInterface(QString::fromUtf8(DocumentIntrospectionXml()), &marker);
    EXPECT_EQ(marker, std::to_string(kHostClosingMarker));
    std::set<std::string> seen;
    std::set<int> ids;
    for (const auto& e : DocumentDispatchTable()) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(ids.insert(e.dispid).second) << "dispatch id twice";
        const auto it = members.find(e.name);
        // Must stop here on a missing name, because the lines below use the iterator.
        ASSERT_NE(it, members.end());
        EXPECT_EQ(it->second.kind, e.property ? "property" : "method");
        EXPECT_TRUE(it->second.ids.contains(e.dispid));
        EXPECT_EQ(it->second.in, e.property ? "" : e.in);
        EXPECT_EQ(it->second.out, e.out);
        seen.insert(e.name);
    }
    // There are 37 ids but 36 names in the description, so one name carries two ids. Adding a
    // member to the table changes both counts, here and in the introspection test.
    EXPECT_EQ(ids.size(), 37u);
    EXPECT_EQ(seen.size(), members.size()) << "the description lists a member the table lacks";
}

TEST_F(DocumentBusTest, IntrospectionServesTheDescription) {
    Wyvane& doc = NewDocument();
    // The connection answers this call itself and puts the object's introspect() text into its
    // reply, so this tests the interface cut out by InterfaceXml.
    const QDBusMessage r = Call(bus->PathOf(&doc), "org.freedesktop.DBus.Introspectable", "Introspect");
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage);
    std::string marker;
    const auto members = ParseInterface(r.arguments().value(0).toString(), &marker);
    EXPECT_EQ(members.size(), 36u);
    EXPECT_EQ(marker, std::to_string(kHostClosingMarker));
}

// Every method of the table is dispatched: called with arguments of its signature, it answers
// with values of its out-signature.
TEST_F(DocumentBusTest, EveryMethodIsDispatched) {
    Wyvane& doc = NewDocument();
    const QString path = bus->PathOf(&doc);
    // One document takes all the calls, so methods that save or close must leave it on the bus for
    // those after them.
    for (const auto& e : DocumentDispatchTable()) {
        if (e.property)
            continue;
        SCOPED_TRACE(e.name);
        QList<QVariant> args;
        // One empty value for each letter: "iiii" gives four zeros. The types must be exact,
        // because handleMessage compares the whole signature before it dispatches.
        for (const char* t = e.in; *t; ++t) {
            switch (*t) {
            case 'i': args << 0; break;
            case 'b': args << false; break;
            case 's': args << QString(); break;
            case 'v': args << QVariant::fromValue(QDBusVariant(0)); break;
            // A new argument type in the table fails here until it gets a case of its own.
            default: FAIL() << "type " << *t;
            }
        }
        const QDBusMessage r = CallDoc(path, e.name, args);
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        // A method without results must answer with an empty signature, not with a placeholder
        // value.
        EXPECT_EQ(r.signature().toStdString(), e.out);
    }
}

// ---- the studio's document-information request ----

class FakeMessager : public CMessager {
public:
    CString GetProjectName() override { return "Proj1"; }
    CString GetActiveDocPath() override { return path; }
    CString GetAppName() override { return "TAvIX_Ex"; }
    // Four different bytes, so that the reply shows their order.
    LONG GetMainWnd() override { return 0x00ABCDEF; }
    CString path = "/data/a.khx";
};

TEST_F(DocumentBusTest, CopyData) {
    FakeMessager messager;
    // Longer than its field in the reply, to show how the path is cut.
    messager.path = std::string(300, 'q');
    CStudioBusObject object(studio, messager);
    ASSERT_TRUE(object.Start());
    auto copyData = [&](uint kind, const QByteArray& data) {
        // A uint and a byte array marshal as "uay", the signature the studio object insists on.
        return Call(QLatin1String(kStudioPath), kStudioInterface, "CopyData", {kind, data});
    };
    struct Case {
        uint kind;
        int size;
    };
    // Wrong kind with the right size, right kind with a wrong size, and both wrong: only kind 2
    // with four bytes is answered.
    for (const Case c : {Case{1, 4}, Case{2, 3}, Case{3, 8}}) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.size);
        const QDBusMessage r = copyData(c.kind, QByteArray(c.size, '\x01'));
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(r.arguments().value(0).toInt(), 0);
        EXPECT_TRUE(r.arguments().value(1).toByteArray().isEmpty());
    }
    const QDBusMessage r = copyData(2, QByteArray("\x11\x22\x33\x44", 4));
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(r.arguments().value(0).toInt(), 1);
    const QByteArray reply = r.arguments().value(1).toByteArray();
    // The window handle takes 4 bytes and three text fields of 260 follow, at offsets 4, 264 and
    // 524: 4 + 3 * 260 = 784.
    ASSERT_EQ(reply.size(), 784);
    // The handle 0x00ABCDEF with its lowest byte first.
    EXPECT_EQ(reply.left(4), QByteArray("\xEF\xCD\xAB\x00", 4));
    // This constructor reads up to the first zero byte, so the comparison also shows that the text
    // is terminated.
    EXPECT_EQ(QByteArray(reply.constData() + 4), QByteArray("TAvIX_Ex"));
    // Of the 300 characters 259 remain, and the last byte of the field is the terminator.
    EXPECT_EQ(QByteArray(reply.constData() + 264), QByteArray(259, 'q'));
    EXPECT_EQ(QByteArray(reply.constData() + 524), QByteArray("Proj1"));
    EXPECT_EQ(copyData(2, QByteArray()).arguments().value(0).toInt(), 0);
}

}  // namespace
