#pragma once

#include <QLabel>
#include <QTimer>

namespace setuppage
{

// A line of text under a window's content that shows a message for a few
// seconds and then hides again. A long message never widens the window.
class BriefStatusLine final : public QLabel
{
  public:
    explicit BriefStatusLine(QWidget* parent);

    void showBriefly(const QString& text);

  private:
    QTimer m_hideLater;
};

} // namespace setuppage
