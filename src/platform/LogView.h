#pragma once

#include <QPlainTextEdit>

namespace platform
{

// A read-only log that keeps its newest lines within a number of characters, so
// that no flood of lines can grow it without bound. A line longer than the whole
// log is cut to fit.
class LogView : public QPlainTextEdit
{
  public:
    static constexpr qsizetype kDefaultCharacterLimit = 1024 * 1024;

    explicit LogView(qsizetype characterLimit = kDefaultCharacterLimit, QWidget* parent = nullptr);

    void appendLine(const QString& line);
    // The same for many lines at once, and as fast as one.
    void appendLines(const QStringList& lines);
    qsizetype characterLimit() const { return m_characterLimit; }

  private:
    void dropOldestLines();

    qsizetype m_characterLimit;
};

} // namespace platform
