#pragma once

#include "platform/Application.h"

#include <QTemporaryDir>
#include <QTest>

// The entry of a window test: the application object the program uses (so a
// failure escaping a handler reaches the error box), under the program's title.
// Remembered choices go to a folder of the test's own, never the user's.
#define ZDV_GUI_TEST_MAIN(TestClass)                                                                                   \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        QTemporaryDir settingsHome;                                                                                    \
        qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit());                                                 \
        platform::Application application(argc, argv);                                                                 \
        QApplication::setApplicationName(QStringLiteral("Ziredozo Doreza Vivuduv"));                                   \
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));                                         \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
