#include "platform/LogView.h"

#include <QTextBlock>

namespace platform
{

LogView::LogView(qsizetype characterLimit, QWidget* parent) : QPlainTextEdit(parent), m_characterLimit(characterLimit)
{
    setReadOnly(true);
    setUndoRedoEnabled(false); // an undo history would keep every dropped line
}

void LogView::appendLine(const QString& line)
{
    appendLines({line});
}

void LogView::appendLines(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += QStringView(lines[i]).left(m_characterLimit - 1);
    }
    appendPlainText(text);
    if (document()->characterCount() > m_characterLimit)
        dropOldestLines();
}

// Drops lines down to three quarters of the limit, so that a steady stream of lines
// trims the document now and then rather than at every line.
void LogView::dropOldestLines()
{
    QTextDocument* text = document();
    const qsizetype excess = text->characterCount() - m_characterLimit * 3 / 4;
    QTextBlock kept = text->firstBlock();
    for (qsizetype dropped = 0; dropped < excess && kept != text->lastBlock(); kept = kept.next())
        dropped += kept.length();

    QTextCursor cursor(text);
    cursor.setPosition(kept.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

} // namespace platform
