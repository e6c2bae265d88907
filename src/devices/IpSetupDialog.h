#pragma once

#include "discovery/Answer.h"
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
// says why, and nothing is sent until it is mended. The command leaves through
// the adapter the module answered on, and only while no other row of the device
// list shares the module's MAC address.
class IpSetupDialog final : public QDialog
{
    Q_OBJECT

  public:
    // Shows the settings of a module as its answer gave them.
    IpSetupDialog(QWidget* owner, platform::SortedListView& deviceList, const discovery::Answer& module,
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

    // When every field passes its check and the module's MAC address reaches it
    // alone: empties the device list, which the module's new settings make stale,
    // and broadcasts the IP setup command on the module's adapter. Another row
    // with its MAC address closes the dialog with a box that names them, sending nothing.
    void sendSettings();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Marks the fields that fail their checks and says what is wrong with the
    // first; true when nothing is.
    bool checkFields();

    platform::SortedListView& m_deviceList;
    const discovery::Answer m_module;
    protocol::ModuleLink& m_link;
};

} // namespace devices
