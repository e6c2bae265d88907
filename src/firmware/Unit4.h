#pragma once

#include <QFrame>

class QLabel;
class QTimer;

// The popup shown while the module negotiates an update run: no border, on top,
// centred over its owner; it hides itself seven seconds after its timer starts.
class TForm4 final : public QFrame
{
  public:
    explicit TForm4(QWidget* owner);
    ~TForm4() override;

    QFrame* Panel1;
    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QTimer* Timer1;

    void Timer1Timer(QObject* Sender);

  protected:
    void showEvent(QShowEvent* event) override;
};

// The latest popup; null when none exists.
extern TForm4* Form4;
