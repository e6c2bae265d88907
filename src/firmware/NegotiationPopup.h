#pragma once

#include <QFrame>

class QLabel;
class QTimer;

namespace firmware
{

// The popup shown while the module negotiates an update run: no border, on top,
// centred over its owner; it hides itself seven seconds after its timer starts.
class NegotiationPopup final : public QFrame
{
    Q_OBJECT

  public:
    explicit NegotiationPopup(QWidget* owner);

    QFrame* panel;
    QLabel* picture;
    QLabel* negotiatingLabel;
    QLabel* waitLabel;
    QTimer* hideTimer;

    void hideAfterWait();

  protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace firmware
