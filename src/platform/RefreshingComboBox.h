#pragma once

#include <QComboBox>

#include <functional>

// A drop-down list whose items are read afresh each time it opens, for lists that
// the system changes behind the program's back.
class RefreshingComboBox final : public QComboBox
{
  public:
    explicit RefreshingComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}

    std::function<void()> beforePopup;

    void showPopup() override;
};
