/*
 * Gives several picked modules consecutive settings and checks that they took them. Every edit
 * recomputes the plan and its preview; sending broadcasts one command per module, freezes the
 * fields and starts a limited series of searches. Rows that these searches add to the device list
 * are compared with what was sent. m_picked, the plan's steps, m_sent, m_confirmed and the table
 * rows share one index, so none of them may be reordered alone. A dialog sends once: a filled
 * m_sent blocks any further sending.
 */
#include "devices/IpSequenceDialog.h"

#include "platform/ErrorBox.h"
#include "platform/Latin1.h"
#include "platform/ObjectNames.h"
#include "platform/SortedListView.h"
#include "platform/TypingLimit.h"
#include "protocol/Commands.h"
#include "protocol/ShownText.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace devices
{

namespace
{
// How long each search after sending is given, and how many are made while some
// module has not answered with its new settings (a module may take a moment).
constexpr int kSearchPeriodMs = 1500;
constexpr int kSearches = 3;

// For display only: the text is made presentable first, so it must not be read back as a value.
QString shown(const std::string& wire)
{
    return platform::fromWire(protocol::shownText(wire));
}

QLineEdit* field(QFormLayout* form, const QString& caption, const QString& text, int typingLimit)
{
    auto* edit = new QLineEdit(text);
    // The field is the validator's parent and deletes it.
    edit->setValidator(new platform::TypingLimit(edit, typingLimit));
    form->addRow(caption, edit); // the caption's mnemonic reaches the field
    return edit;
}

// The pointers refer into the given vector, which must outlive them and must not grow or shrink
// meanwhile.
std::vector<const discovery::Answer*> pointersTo(const std::vector<discovery::Answer>& answers)
{
    std::vector<const discovery::Answer*> pointers;
    for (const discovery::Answer& answer : answers)
        pointers.push_back(&answer);
    return pointers;
}
} // namespace

IpSequenceDialog::IpSequenceDialog(QWidget* owner, platform::SortedListView& deviceList,
                                   std::vector<discovery::Answer> picked, protocol::ModuleLink& link,
                                   std::function<void()> search)
    : QDialog(owner), m_deviceList(deviceList), m_picked(std::move(picked)), m_link(link), m_search(std::move(search)),
      m_searchTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("ipSequenceDialog"));
    setWindowTitle(QStringLiteral("Ethernet Ip Setup: %1 Modules").arg(m_picked.size()));
    // Needs at least one picked module; openIpSetup opens this dialog only for two or more.
    const protocol::DeviceRow& first = m_picked.front().row;

    auto* form = new QFormLayout;
    // The fields take the plain text and not shown(), because sequence() converts it back to wire
    // form for the command.
    firstAddressEdit = field(form, QStringLiteral("&First IP Address:"), platform::fromWire(first.ip), 16);
    subnetMaskEdit = field(form, QStringLiteral("Subnet &Mask:"), platform::fromWire(first.mask), 16);
    gatewayEdit = field(form, QStringLiteral("&Gateway:"), platform::fromWire(first.gateway), 16);
    idPatternEdit = field(form, QStringLiteral("&ID Pattern:"), QStringLiteral("MODULE-{n}"), 64);
    idPatternEdit->setToolTip(QStringLiteral("{n} stands for the module's number in the list, from 1"));

    // The column count has to match the eight labels below, and showPlan() fills columns 3 to 6 by
    // number.
    previewTable = new QTableWidget(static_cast<int>(m_picked.size()), kConfirmedColumn + 1);
    previewTable->setHorizontalHeaderLabels({"MAC Address", "Device ID", "IP Address", "New Device ID",
                                             "New IP Address", "New Subnet Mask", "New Gateway", "Confirmed"});
    previewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    previewTable->setSelectionMode(QAbstractItemView::NoSelection);
    previewTable->setTabKeyNavigation(false); // Tab leaves the table for the buttons
    previewTable->verticalHeader()->setVisible(false);
    previewTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (std::size_t i = 0; i < m_picked.size(); ++i) {
        const protocol::DeviceRow& row = m_picked[i].row;
        const int r = static_cast<int>(i);
        previewTable->setItem(r, 0, new QTableWidgetItem(shown(row.mac)));
        previewTable->setItem(r, 1, new QTableWidgetItem(shown(row.caption)));
        previewTable->setItem(r, 2, new QTableWidgetItem(shown(row.ip)));
        // The cells are created empty now because showPlan() and showMark() call setText on them
        // without checking that they exist.
        for (int column = 3; column <= kConfirmedColumn; ++column)
            previewTable->setItem(r, column, new QTableWidgetItem);
    }

    problemLabel = new QLabel;
    problemLabel->setTextFormat(Qt::PlainText); // it may quote a module's texts
    problemLabel->setWordWrap(true);
    QPalette problemColours = problemLabel->palette();
    problemColours.setColor(QPalette::WindowText, QColor(170, 0, 0));
    problemLabel->setPalette(problemColours);

    sendButton = new QPushButton(QStringLiteral("&Send"));
    closeButton = new QPushButton(QStringLiteral("&Close"));
    for (QPushButton* button : {sendButton, closeButton})
        button->setAutoDefault(false); // Enter in a field sends nothing
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(sendButton);
    buttons->addWidget(closeButton);

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(previewTable, 1);
    column->addWidget(problemLabel);
    column->addLayout(buttons);
    resize(760, 420);

    platform::setObjectNames({
        {firstAddressEdit, "firstAddressEdit"},
        {subnetMaskEdit, "subnetMaskEdit"},
        {gatewayEdit, "gatewayEdit"},
        {idPatternEdit, "idPatternEdit"},
        {previewTable, "previewTable"},
        {problemLabel, "problemLabel"},
        {sendButton, "sendButton"},
        {closeButton, "closeButton"},
    });
    // The tab order is set after the layouts are in place, since Qt wants both widgets of a pair
    // in the same window.
    setTabOrder(firstAddressEdit, subnetMaskEdit);
    setTabOrder(subnetMaskEdit, gatewayEdit);
    setTabOrder(gatewayEdit, idPatternEdit);
    setTabOrder(idPatternEdit, previewTable);
    setTabOrder(previewTable, sendButton);
    setTabOrder(sendButton, closeButton);

    using platform::error_box::guarded;
    for (QLineEdit* edit : {firstAddressEdit, subnetMaskEdit, gatewayEdit, idPatternEdit})
        connect(edit, &QLineEdit::textChanged, this, guarded([this](const QString&) { showPlan(); }));
    connect(sendButton, &QPushButton::clicked, this, guarded([this] { sendSettings(); }));
    connect(closeButton, &QPushButton::clicked, this, guarded([this] { close(); }));
    // Connected for the life of the dialog, also before sending; then m_confirmed is empty and the
    // check does nothing.
    connect(m_deviceList.model(), &QAbstractItemModel::rowsInserted, this,
            guarded([this](const QModelIndex&, int, int) { lookForConfirmations(); }));
    m_searchTimer->setInterval(kSearchPeriodMs);
    connect(m_searchTimer, &QTimer::timeout, this, guarded([this] { searchAgain(); }));
    // The fields got their first texts before textChanged was connected, so the first preview has
    // to be asked for.
    showPlan();
}

discovery::AddressSequence IpSequenceDialog::sequence() const
{
    return {platform::toWire(firstAddressEdit->text()), platform::toWire(subnetMaskEdit->text()),
            platform::toWire(gatewayEdit->text()), platform::toWire(idPatternEdit->text())};
}

discovery::SequencePlan IpSequenceDialog::showPlan()
{
    // The plan is made against the rows listed now, not only the picked ones, so the same input
    // can give another result after new replies.
    discovery::SequencePlan plan =
        discovery::planSequence(sequence(), pointersTo(m_picked), m_deviceList.answers().answers());
    for (std::size_t i = 0; i < m_picked.size(); ++i) {
        // The steps are read only when the plan holds. A refused plan blanks the four columns, so
        // no outdated values stand beside the refusal.
        const protocol::IpSetupTexts* texts = plan.holds() ? &plan.steps[i].texts : nullptr;
        const int r = static_cast<int>(i);
        previewTable->item(r, 3)->setText(texts ? shown(texts->id) : QString());
        previewTable->item(r, 4)->setText(texts ? shown(texts->ip) : QString());
        previewTable->item(r, 5)->setText(texts ? shown(texts->mask) : QString());
        previewTable->item(r, 6)->setText(texts ? shown(texts->gateway) : QString());
    }
    problemLabel->setText(QString::fromStdString(plan.refusal));
    // Stays disabled once something was sent, even if the plan still holds.
    sendButton->setEnabled(plan.holds() && m_sent.empty());
    return plan;
}

void IpSequenceDialog::sendSettings()
{
    if (!m_sent.empty())
        return;
    // Planned again at the click, because replies may have changed the device list since the last
    // edit without a new preview.
    const discovery::SequencePlan plan = showPlan();
    if (!plan.holds())
        return;
    for (const discovery::SequencePlan::Step& step : plan.steps) {
        // Each command leaves from the adapter its module answered on, so modules on different
        // networks can be set up in one go.
        m_link.broadcastFrom(step.module->adapter.hostAddress, protocol::buildIpSetupCommand(step.texts));
        // The texts are kept as sent, because the later answers are compared with them.
        m_sent.push_back(step.texts);
    }
    // The fields stay readable but fixed, so the preview goes on showing what was sent.
    for (QLineEdit* edit : {firstAddressEdit, subnetMaskEdit, gatewayEdit, idPatternEdit})
        edit->setReadOnly(true);
    sendButton->setEnabled(false);
    closeButton->setFocus();
    // A mark has three states: no value while waiting, true when confirmed, false when given up.
    m_confirmed.assign(m_sent.size(), std::nullopt);
    for (std::size_t i = 0; i < m_sent.size(); ++i)
        showMark(i);
    m_searchesLeft = kSearches;
    searchAgain();
}

// Runs once at sending and then at each timeout. With three searches and 1500 ms, they go out at
// 0, 1.5 and 3 seconds; the call at 4.5 seconds finds none left and marks the modules still
// waiting as not confirmed.
void IpSequenceDialog::searchAgain()
{
    // This tests whether a mark has a value, not whether it is true, so a module given up no
    // longer counts as waiting.
    const bool waiting = std::any_of(m_confirmed.begin(), m_confirmed.end(), [](auto mark) { return !mark; });
    if (!waiting || m_searchesLeft <= 0) {
        m_searchTimer->stop();
        m_searchesLeft = 0;
        for (std::size_t i = 0; i < m_confirmed.size(); ++i)
            if (!m_confirmed[i]) {
                m_confirmed[i] = false;
                showMark(i);
            }
        return;
    }
    --m_searchesLeft;
    m_search();
    // Restarting the timer gives each search its full period for answers.
    m_searchTimer->start();
}

void IpSequenceDialog::lookForConfirmations()
{
    const std::vector<discovery::Answer>& listed = m_deviceList.answers().answers();
    bool waiting = false;
    for (std::size_t i = 0; i < m_confirmed.size(); ++i) {
        // A settled mark is final: a confirmed module stays so when a later search empties the
        // list, and an answer after the last period does not change "Not confirmed".
        if (m_confirmed[i])
            continue;
        // Every listed answer is tried, since the module may now stand in another row and with
        // another address than when it was picked.
        const bool confirmed = std::any_of(listed.begin(), listed.end(), [&](const discovery::Answer& answer) {
            return discovery::confirms(answer, m_picked[i], m_sent[i]);
        });
        if (confirmed) {
            m_confirmed[i] = true;
            showMark(i);
        }
        waiting = waiting || !confirmed;
    }
    // Once all have answered, the remaining searches are dropped. If the last search is already
    // out, the timer fires once more and searchAgain() stops it.
    if (!waiting && m_searchesLeft > 0) {
        m_searchTimer->stop();
        m_searchesLeft = 0;
    }
}

void IpSequenceDialog::showMark(std::size_t step)
{
    const std::optional<bool> mark = m_confirmed[step];
    // The first test asks whether there is a mark at all, the second reads its value; swapping
    // them would read an empty optional.
    previewTable->item(static_cast<int>(step), kConfirmedColumn)
        ->setText(!mark   ? QStringLiteral("Searching…")
                  : *mark ? QStringLiteral("Confirmed")
                          : QStringLiteral("Not confirmed"));
}

} // namespace devices
