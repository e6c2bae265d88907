#pragma once

#include "protocol/DiscoveryReply.h"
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
// one IP setup command that names the module by its MAC address. What it would
// send is checked first: a field that fails is marked, the line under the fields
// says why, and nothing is sent until it is mended.
class IpSetupDialog final : public QDialog
{
    Q_OBJECT

  public:
    // Shows the settings of a module as its reply gave them.
    IpSetupDialog(QWidget* owner, platform::SortedListView& deviceList, const protocol::DeviceRow& module,
                  protocol::ModuleLink& link);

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
    QLabel* problemLabel; // what is wrong with the fields; empty while nothing is

    // When every field passes its check: empties the device list, which the
    // module's new settings make stale, and broadcasts the IP setup command.
    void sendSettings();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Marks the fields that fail their checks and says what is wrong with the
    // first; true when nothing is.
    bool checkFields();

    platform::SortedListView& m_deviceList;
    protocol::ModuleLink& m_link;
};

} // namespace devices
