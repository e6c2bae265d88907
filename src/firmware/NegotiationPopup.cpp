/*
 * Lays out a small borderless window at fixed pixel positions and hides it again by timer. The
 * constructor leaves hideTimer stopped, and showing the window does not start it, so whoever shows
 * the popup has to start the timer too. Hiding only closes the window, which leaves the same
 * object ready to be shown again.
 */
#include "firmware/NegotiationPopup.h"

#include "platform/ErrorBox.h"
#include "platform/Pictures.h"

#include <QLabel>
#include <QTimer>

namespace firmware
{

namespace
{
constexpr int kClientWidth = 272;
constexpr int kClientHeight = 48;
constexpr int kBorderWidth = 1;

QLabel* boldText(QWidget* parent, QRect geometry, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setBold(true);
    label->setFont(font);
    return label;
}
} // namespace

NegotiationPopup::NegotiationPopup(QWidget* owner) : QFrame(owner)
{
    // It only informs: it takes no focus, so the main window keeps the keyboard.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("negotiate!!!"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(kBorderWidth);
    // The frame takes one pixel on each side, so the window is 274 by 50 and the panel inside
    // keeps its full 272 by 48.
    setFixedSize(kClientWidth + 2 * kBorderWidth, kClientHeight + 2 * kBorderWidth);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    panel = new QFrame(this);
    panel->setGeometry(kBorderWidth, kBorderWidth, kClientWidth, kClientHeight);
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);

    picture = new QLabel(panel);
    picture->setGeometry(0, 0, 65, 49);
    picture->setPixmap(platform::pictures::cablePlugs());
    picture->setScaledContents(true);
    negotiatingLabel = boldText(panel, {67, 8, 200, 16}, QStringLiteral("negotiate with ethernet module"));
    waitLabel = boldText(panel, {120, 24, 85, 16}, QStringLiteral("please wait..."));

    hideTimer = new QTimer(this);
    hideTimer->setInterval(7000);
    connect(hideTimer, &QTimer::timeout, this, platform::error_box::guarded([this] { hideAfterWait(); }));
}

void NegotiationPopup::hideAfterWait()
{
    // A QTimer repeats until stopped; left running, it could close a popup that had just been
    // shown again.
    hideTimer->stop();
    close(); // hidden, not destroyed: its owner frees it
}

void NegotiationPopup::showEvent(QShowEvent* event)
{
    // Subtracting the popup's own middle turns the owner's centre into a top-left corner: for a
    // centre of (500, 400), a 274 by 50 popup has its middle at (136, 24) and moves to (364, 376).
    if (const QWidget* owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    QFrame::showEvent(event);
}

} // namespace firmware
