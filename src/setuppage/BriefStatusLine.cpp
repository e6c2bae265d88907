/*
 * Shows a message in a label and hides it again after 8 seconds by a single-shot timer.
 */
#include "setuppage/BriefStatusLine.h"

namespace setuppage
{

namespace
{
constexpr int kShownMs = 8000;
}

BriefStatusLine::BriefStatusLine(QWidget* parent) : QLabel(parent)
{
    // Ignored makes the layout disregard the text's width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setContentsMargins(4, 2, 4, 2);
    hide();
    m_hideLater.setSingleShot(true);
    m_hideLater.setInterval(kShownMs);
    connect(&m_hideLater, &QTimer::timeout, this, &QWidget::hide);
}

void BriefStatusLine::showBriefly(const QString& text)
{
    setText(text);
    show();
    // Starting a running timer restarts it, so a new message gets its full time.
    m_hideLater.start();
}

} // namespace setuppage
