#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The IP setup dialog: a listed module's new device ID and IP settings, sent as
// one IP setup command that names the module by its MAC address.
class TForm3 final : public QDialog {
public:
    explicit TForm3(QWidget* owner);
    ~TForm3() override;

    QFrame* Panel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLineEdit* IDEdit;
    QLineEdit* IPEdit;
    QLineEdit* SubnetEdit;
    QLineEdit* GatewayEdit;
    QLineEdit* MACEdit;
    QPushButton* Button1;
    QPushButton* Button2;

    void FormCreate(QObject* Sender);
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The IP setup dialog created last; null when there is none.
extern TForm3* Form3;
