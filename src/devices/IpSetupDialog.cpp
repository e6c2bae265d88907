#include "devices/IpSetupDialog.h"

#include "platform/ErrorBox.h"
#include "platform/Latin1.h"
#include "platform/ObjectNames.h"
#include "platform/SortedListView.h"
#include "platform/TypingLimit.h"
#include "protocol/Commands.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace devices
{

namespace
{
QLabel* label(QWidget* parent, QRect geometry, const QString& caption)
{
    auto* control = new QLabel(caption, parent);
    // Right-aligned against its edit field, with room to the left: fonts here run wider.
    geometry.setLeft(4);
    control->setGeometry(geometry);
    control->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return control;
}

QLineEdit* edit(QWidget* parent, QRect geometry, int typingLimit)
{
    auto* control = new QLineEdit(parent);
    control->setGeometry(geometry);
    control->setFrame(false);
    control->setValidator(new platform::TypingLimit(control, typingLimit));
    return control;
}

QPushButton* button(QWidget* parent, QRect geometry, const QString& caption)
{
    auto* control = new QPushButton(caption, parent);
    control->setGeometry(geometry);
    control->setAutoDefault(false); // Enter presses neither button
    return control;
}
} // namespace

IpSetupDialog::IpSetupDialog(QWidget* owner, platform::SortedListView& deviceList, int rowIndex,
                             protocol::ModuleLink& link)
    : QDialog(owner), m_deviceList(deviceList), m_link(link)
{
    setObjectName(QStringLiteral("ipSetupDialog"));
    setWindowTitle(QStringLiteral("Ethernet Ip Setup"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint); // no title bar buttons
    setFixedSize(449, 156);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(13);
    setFont(font);

    panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(rect());

    deviceIdLabel = label(panel, {64, 11, 71, 16}, QStringLiteral("Device ID："));
    addressLabel = label(panel, {56, 37, 78, 16}, QStringLiteral("IP Address："));
    subnetMaskLabel = label(panel, {44, 63, 90, 16}, QStringLiteral("Subnet Mask："));
    gatewayLabel = label(panel, {15, 89, 119, 16}, QStringLiteral("Gateway Address："));
    macLabel = label(panel, {295, 8, 95, 16}, QStringLiteral("MAC Address："));
    macLabel->hide();
    deviceIdEdit = edit(panel, {136, 8, 152, 21}, 18);
    addressEdit = edit(panel, {136, 33, 152, 21}, 16);
    subnetMaskEdit = edit(panel, {136, 58, 152, 21}, 16);
    gatewayEdit = edit(panel, {136, 83, 152, 21}, 16);
    macEdit = edit(panel, {296, 28, 17, 21}, 17);
    macEdit->hide();
    updateButton = button(panel, {296, 48, 75, 25}, QStringLiteral("Update"));
    cancelButton = button(panel, {296, 80, 75, 25}, QStringLiteral("Cancel"));
    setTabOrder(deviceIdEdit, addressEdit);
    setTabOrder(addressEdit, subnetMaskEdit);
    setTabOrder(subnetMaskEdit, gatewayEdit);
    setTabOrder(gatewayEdit, macEdit);
    setTabOrder(macEdit, updateButton);
    setTabOrder(updateButton, cancelButton);

    platform::setObjectNames({
        {panel, "panel"},
        {deviceIdLabel, "deviceIdLabel"},
        {addressLabel, "addressLabel"},
        {subnetMaskLabel, "subnetMaskLabel"},
        {gatewayLabel, "gatewayLabel"},
        {macLabel, "macLabel"},
        {deviceIdEdit, "deviceIdEdit"},
        {addressEdit, "addressEdit"},
        {subnetMaskEdit, "subnetMaskEdit"},
        {gatewayEdit, "gatewayEdit"},
        {macEdit, "macEdit"},
        {updateButton, "updateButton"},
        {cancelButton, "cancelButton"},
    });

    using platform::error_box::guarded;
    connect(updateButton, &QPushButton::clicked, this, guarded([this] { sendSettings(); }));
    connect(cancelButton, &QPushButton::clicked, this, guarded([this] { close(); }));

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    platform::error_box::guard([this, rowIndex] { showRow(rowIndex); });
}

void IpSetupDialog::showRow(int rowIndex)
{
    // The row may be gone (the list was emptied while it was selected): then the
    // fields stay empty rather than being read from a row that does not exist.
    QTreeWidgetItem* row = m_deviceList.row(rowIndex);
    if (!row)
        return;
    deviceIdEdit->setText(row->text(0));
    addressEdit->setText(m_deviceList.subItem(row, 0));
    subnetMaskEdit->setText(m_deviceList.subItem(row, 1));
    gatewayEdit->setText(m_deviceList.subItem(row, 2));
    macEdit->setText(m_deviceList.subItem(row, 3));
}

void IpSetupDialog::sendSettings()
{
    m_deviceList.removeAllRows();
    const std::string command =
        protocol::buildIpSetupCommand({platform::toWire(deviceIdEdit->text()), platform::toWire(addressEdit->text()),
                                       platform::toWire(subnetMaskEdit->text()), platform::toWire(gatewayEdit->text()),
                                       platform::toWire(macEdit->text())});
    m_link.broadcast(command);
    close();
}

void IpSetupDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape does not close the dialog: only its buttons do.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace devices
