// The main of the Qt test programs: one QApplication serves every test (widgets are painted
// too); QT_QPA_PLATFORM=offscreen comes from the test's environment.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Events the last test's windows posted and no loop delivered go with the program, not
    // after the leak check has run.
    QCoreApplication::removePostedEvents(nullptr);
    return result;
}
