#pragma once

#include <QColor>
#include <QWidget>

namespace platform
{

// A horizontal gauge that shows its progress as a whole percentage of
// minimum..maximum. The progress is clamped into the range, and lowering the
// maximum below the progress lowers the progress with it.
class PercentGauge final : public QWidget
{
  public:
    explicit PercentGauge(QWidget* parent = nullptr);

    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    int progress() const { return m_progress; }
    void setMinimum(int value);
    void setMaximum(int value);
    void setProgress(int value);
    // (progress - minimum) * 100 / (maximum - minimum), truncated; 0 for an empty range.
    int percentDone() const;

    QColor fillColor = Qt::black;
    QColor backgroundColor = Qt::white;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
};

} // namespace platform
