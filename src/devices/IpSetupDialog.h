#pragma once

#include "protocol/ModuleLink.h"

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform
{
class SortedListView;
} // namespace platform

namespace devices
{

// The IP setup dialog: a listed module's new device ID and IP settings, sent as
// one IP setup command that names the module by its MAC address.
class IpSetupDialog final : public QDialog
{
    Q_OBJECT

  public:
    // Shows the settings of the device list's row at rowIndex.
    IpSetupDialog(QWidget* owner, platform::SortedListView& deviceList, int rowIndex, protocol::ModuleLink& link);

    QFrame* panel;
    QLabel* deviceIdLabel;
    QLabel* addressLabel;
    QLabel* subnetMaskLabel;
    QLabel* gatewayLabel;
    QLabel* macLabel;
    QLineEdit* deviceIdEdit;
    QLineEdit* addressEdit;
    QLineEdit* subnetMaskEdit;
    QLineEdit* gatewayEdit;
    QLineEdit* macEdit;
    QPushButton* updateButton;
    QPushButton* cancelButton;

    // Empties the device list, which the module's new settings make stale, and
    // broadcasts the IP setup command.
    void sendSettings();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void showRow(int rowIndex);

    platform::SortedListView& m_deviceList;
    protocol::ModuleLink& m_link;
};

} // namespace devices
