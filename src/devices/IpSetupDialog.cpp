/*
 * Builds a fixed-size dialog from one module's answer and turns its edited fields into one
 * broadcast command. The constructor places the widgets, connects the buttons and then fills in
 * the answer's texts. Update runs sendSettings(), which goes on only when checkFields() finds no
 * problem and reachesAlone() agrees, then empties the list, broadcasts and closes. The dialog
 * keeps its own copy of the answer in m_module, so the adapter address is still there once the
 * list is empty.
 */
#include "devices/IpSetupDialog.h"

#include "devices/CommandTarget.h"
#include "discovery/TargetRule.h"
#include "platform/ErrorBox.h"
#include "platform/Latin1.h"
#include "platform/ObjectNames.h"
#include "platform/SortedListView.h"
#include "platform/TypingLimit.h"
#include "protocol/Commands.h"
#include "protocol/DeviceColumns.h"
#include "protocol/DottedAddress.h"
#include "protocol/ModuleSettings.h"
#include "protocol/ShownText.h"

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
using protocol::DeviceRow;

// A field's label: the caption of the device column that shows it.
QLabel* label(QWidget* parent, QRect geometry, std::string DeviceRow::*field)
{
    auto* control =
        new QLabel(QString::fromLatin1(protocol::deviceColumn(field).caption) + QStringLiteral("："), parent);
    // Right-aligned against its edit field, with room to the left: fonts here run wider.
    geometry.setLeft(4);
    // setLeft() moves only the left edge and so widens the rectangle: {64, 11, 71, 16} ends at x =
    // 134 and becomes 131 wide from x = 4, still short of the edit field at 136.
    control->setGeometry(geometry);
    control->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return control;
}

QLineEdit* edit(QWidget* parent, QRect geometry, int typingLimit)
{
    auto* control = new QLineEdit(parent);
    control->setGeometry(geometry);
    control->setFrame(false);
    // A validator holds back typing, not setText(): an ID of 19 or 20 bytes from a reply still
    // shows whole in a field limited to 18.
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

// What a field goes out as: its first 20 bytes. A full 20-byte device ID shows
// with its address run on behind it; only the ID's own bytes are sent and checked.
std::string sentText(const QLineEdit* edit)
{
    // The cut comes after toWire(), so it counts bytes as sent and not QString characters. A
    // shorter or empty text comes back whole.
    return platform::toWire(edit->text()).substr(0, protocol::kReplyFieldSize);
}

void mark(QLineEdit* edit, const QString& problem)
{
    // Starting from the parent's palette drops the red of an earlier failed check. An empty
    // problem clears the old tooltip in the same way.
    QPalette colours = edit->parentWidget()->palette();
    if (!problem.isEmpty())
        colours.setColor(QPalette::Base, QColor(255, 200, 200));
    edit->setPalette(colours);
    edit->setToolTip(problem);
}
} // namespace

IpSetupDialog::IpSetupDialog(QWidget* owner, platform::SortedListView& deviceList, const discovery::Answer& answer,
                             protocol::ModuleLink& link)
    : QDialog(owner), m_deviceList(deviceList), m_module(answer), m_link(link)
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
    // rect() has the fixed size only after setFixedSize() above, so the panel must be sized after
    // it to fill the dialog.
    panel->setGeometry(rect());

    deviceIdLabel = label(panel, {64, 11, 71, 16}, &DeviceRow::caption);
    addressLabel = label(panel, {56, 37, 78, 16}, &DeviceRow::ip);
    subnetMaskLabel = label(panel, {44, 63, 90, 16}, &DeviceRow::mask);
    gatewayLabel = label(panel, {15, 89, 119, 16}, &DeviceRow::gateway);
    macLabel = label(panel, {295, 8, 95, 16}, &DeviceRow::mac);
    macLabel->hide();
    deviceIdEdit = edit(panel, {136, 8, 152, 21}, 18);
    addressEdit = edit(panel, {136, 33, 152, 21}, 16);
    subnetMaskEdit = edit(panel, {136, 58, 152, 21}, 16);
    gatewayEdit = edit(panel, {136, 83, 152, 21}, 16);
    macEdit = edit(panel, {296, 28, 17, 21}, 17);
    // Hidden but still in use: sendSettings() reads the command's MAC text from this field, and
    // checkFields() quotes it.
    macEdit->hide();
    updateButton = button(panel, {296, 48, 75, 25}, QStringLiteral("Update"));
    cancelButton = button(panel, {296, 80, 75, 25}, QStringLiteral("Cancel"));
    problemLabel = new QLabel(panel);
    problemLabel->setGeometry(15, 110, 420, 36);
    problemLabel->setTextFormat(Qt::PlainText); // it may quote the module's MAC text
    problemLabel->setWordWrap(true);
    problemLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette problemColours = problemLabel->palette();
    problemColours.setColor(QPalette::WindowText, QColor(170, 0, 0));
    problemLabel->setPalette(problemColours);
    setTabOrder(deviceIdEdit, addressEdit);
    setTabOrder(addressEdit, subnetMaskEdit);
    setTabOrder(subnetMaskEdit, gatewayEdit);
    setTabOrder(gatewayEdit, macEdit);
    // Each call places its second widget after its first, so the calls have to run in chain order.
    // Tab passes over macEdit while it is hidden.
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
        {problemLabel, "problemLabel"},
    });

    using platform::error_box::guarded;
    connect(updateButton, &QPushButton::clicked, this, guarded([this] { sendSettings(); }));
    connect(cancelButton, &QPushButton::clicked, this, guarded([this] { close(); }));

    // Subtracting the dialog's own centre gives its top left corner: on a free area of 1920 by
    // 1040 at the origin, (959, 519) less (224, 77) is (735, 442). Without a screen the position
    // is left to the window system.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    const protocol::DeviceRow& module = answer.row;
    deviceIdEdit->setText(platform::fromWire(module.caption));
    addressEdit->setText(platform::fromWire(module.ip));
    subnetMaskEdit->setText(platform::fromWire(module.mask));
    gatewayEdit->setText(platform::fromWire(module.gateway));
    macEdit->setText(platform::fromWire(module.mac));
}

bool IpSetupDialog::checkFields()
{
    struct Check {
        QLineEdit* edit;
        // A plain function pointer, so a lambda used here must capture nothing.
        bool (*passes)(std::string_view);
        QString problem;
    };
    // The order of the rows decides which problem is shown and which field gets the focus when
    // several fail.
    const Check checks[] = {
        // An empty ID goes out as a blank field, as the module's own empty reply field would.
        {deviceIdEdit, [](std::string_view id) { return id.empty() || protocol::isDeviceId(id); },
         QStringLiteral("The device ID must be at most 20 characters, none of them a control character.")},
        {addressEdit, protocol::isDottedIPv4,
         QStringLiteral("The IP address must be four numbers from 0 to 255 with dots between them, "
                        "such as 192.168.1.20.")},
        {subnetMaskEdit, protocol::isSubnetMask,
         QStringLiteral("The subnet mask must be an address whose ones all come before its zeros, "
                        "such as 255.255.255.0.")},
        {gatewayEdit, protocol::isDottedIPv4,
         QStringLiteral("The gateway address must be four numbers from 0 to 255 with dots between them, "
                        "such as 192.168.1.1.")},
    };
    QString firstProblem;
    QLineEdit* firstFailed = nullptr;
    // The loop does not stop at the first failure, so that every field is marked or cleared on
    // each run.
    for (const Check& check : checks) {
        // The temporary string lives until the call returns, so the string_view handed to the
        // check stays valid throughout it.
        const bool passes = check.passes(sentText(check.edit));
        mark(check.edit, passes ? QString() : check.problem);
        if (!passes && !firstFailed) {
            firstFailed = check.edit;
            firstProblem = check.problem;
        }
    }
    // The MAC address is the module's, not the user's to mend, so it is said first.
    const discovery::TargetCheck target =
        discovery::checkTarget(m_deviceList.answers().answers(), m_module, discovery::TargetKey::Mac);
    // Only an unusable MAC address is reported here; other outcomes are left to reachesAlone() in
    // sendSettings(). This text replaces a field's problem, but the failed field keeps its mark
    // and still gets the focus.
    if (target.outcome == discovery::TargetCheck::Outcome::Unusable)
        firstProblem = QStringLiteral("The module's MAC address \"%1\" names no module: search again and "
                                      "pick the module.")
                           .arg(platform::fromWire(protocol::shownText(sentText(macEdit))));
    problemLabel->setText(firstProblem);
    if (firstFailed)
        firstFailed->setFocus();
    // Tests the text and not firstFailed, because an unusable MAC address is a problem that
    // belongs to no checked field.
    return firstProblem.isEmpty();
}

void IpSetupDialog::sendSettings()
{
    if (!checkFields())
        return;
    if (!reachesAlone(m_deviceList, m_module, discovery::TargetKey::Mac)) {
        close();
        return;
    }
    // Has to follow reachesAlone(), which is given this list: emptied sooner, it would hold no
    // other rows to compare with.
    m_deviceList.removeAllRows();
    const std::string command =
        protocol::buildIpSetupCommand({platform::toWire(deviceIdEdit->text()), platform::toWire(addressEdit->text()),
                                       platform::toWire(subnetMaskEdit->text()), platform::toWire(gatewayEdit->text()),
                                       platform::toWire(macEdit->text())});
    m_link.broadcastFrom(m_module.adapter.hostAddress, command);
    close();
}

void IpSetupDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape does not close the dialog: only its buttons do.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Escape, so the key must not reach the
        // call below.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace devices
