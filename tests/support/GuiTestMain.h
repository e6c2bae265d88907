#pragma once

#include "Application.h"

#include <QTest>

// The entry of a window test: the application object the program uses (so a
// failure escaping a handler reaches the error box), under the program's title.
#define ZDV_GUI_TEST_MAIN(TestClass)                                                                                   \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        Application application(argc, argv);                                                                           \
        QApplication::setApplicationName(QStringLiteral("Ziredozo Doreza Vivuduv"));                                   \
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));                                         \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
