// The main of the Qt test programs: one QApplication serves every test (widgets are painted
// too); QT_QPA_PLATFORM=offscreen comes from the test's environment.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
