#pragma once

#include <QColor>
#include <QWidget>

// A horizontal gauge that shows its Progress as a whole percentage of
// MinValue..MaxValue. Progress is clamped into the range, and lowering MaxValue
// below Progress lowers Progress with it.
class TCGauge final : public QWidget {
public:
    explicit TCGauge(QWidget* parent = nullptr);

    int MinValue() const { return m_min; }
    int MaxValue() const { return m_max; }
    int Progress() const { return m_progress; }
    void SetMinValue(int value);
    void SetMaxValue(int value);
    void SetProgress(int value);
    // (Progress - MinValue) * 100 / (MaxValue - MinValue), truncated; 0 for an empty range.
    int PercentDone() const;

    QColor ForeColor = Qt::black;
    QColor BackColor = Qt::white;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
};
