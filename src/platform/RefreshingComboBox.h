#pragma once

#include <QComboBox>

// A drop-down list whose items are read afresh each time it opens, for lists that
// the system changes behind the program's back.
class RefreshingComboBox final : public QComboBox
{
    Q_OBJECT

  public:
    explicit RefreshingComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}

    void showPopup() override;

  signals:
    // Just before the list opens: the moment to read its items afresh.
    void aboutToShowPopup();
};
