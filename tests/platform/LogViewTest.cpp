/*
 * Checks that a log view with a character limit stays within it, both under many short lines and
 * under one line longer than the limit.
 */
#include "platform/LogView.h"
#include "GuiTestMain.h"

class LogViewTest : public QObject
{
    Q_OBJECT

  private slots:
    void aFloodOfLinesKeepsTheNewestWholeLinesWithinTheLimit()
    {
        platform::LogView log(1000);
        for (int i = 0; i < 5000; ++i)
            log.appendLine(QStringLiteral("line %1 ").arg(i) + QString(40, QLatin1Char('x')));

        QVERIFY(log.document()->characterCount() <= log.characterLimit());
        const QStringList lines = log.toPlainText().split(QLatin1Char('\n'));
        QVERIFY(lines.size() > 10);
        QVERIFY(lines.last().startsWith(QStringLiteral("line 4999 ")));
        QVERIFY(lines.first().startsWith(QStringLiteral("line ")));
        QCOMPARE(lines.first().size(), lines.last().size());
    }

    void aLineLongerThanTheWholeLogIsCutToFitAndIsKept()
    {
        platform::LogView log(100);
        log.appendLine(QStringLiteral("first"));
        log.appendLine(QString(10000, QLatin1Char('y')));

        QVERIFY(log.document()->characterCount() <= log.characterLimit());
        QVERIFY(log.toPlainText().startsWith(QStringLiteral("yyy")));
    }
};

ZDV_GUI_TEST_MAIN(LogViewTest)
#include "LogViewTest.moc"
