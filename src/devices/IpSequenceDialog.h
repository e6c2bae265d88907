#pragma once

#include "discovery/AddressSequence.h"
#include "discovery/Answer.h"
#include "protocol/ModuleLink.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace platform
{
class SortedListView;
} // namespace platform

namespace devices
{

// Addresses for several picked modules in one go: the first IP address, one mask
// and gateway, and an ID pattern ("LINE1-{n}"). A table shows each module's new
// settings as the fields are typed, planned by the core (discovery::planSequence)
// against the device list's answers; a plan it refuses is shown, and nothing can
// be sent. Sending broadcasts one IP setup command per module, on the adapter it
// answered on, then searches again (and again, a few times, while some module has
// not answered with its new settings) and marks each module confirmed or not
// (discovery::confirms). The dialog stays open until it is closed.
class IpSequenceDialog final : public QDialog
{
    Q_OBJECT

  public:
    // search searches again, as the search button does.
    IpSequenceDialog(QWidget* owner, platform::SortedListView& deviceList, std::vector<discovery::Answer> picked,
                     protocol::ModuleLink& link, std::function<void()> search);

    QLineEdit* firstAddressEdit;
    QLineEdit* subnetMaskEdit;
    QLineEdit* gatewayEdit;
    QLineEdit* idPatternEdit;
    QTableWidget* previewTable; // a row per picked module, in the list's order
    QLabel* problemLabel;       // why the plan is refused; empty while it holds
    QPushButton* sendButton;
    QPushButton* closeButton;

    static constexpr int kConfirmedColumn = 7;

    // Sends the plan, when it holds, and starts looking for the modules' confirmations.
    void sendSettings();
    // Whether every module sent its settings has been confirmed or given up on.
    bool settled() const { return m_searchesLeft == 0; }

  private:
    discovery::AddressSequence sequence() const;
    // Plans the sequence against the device list's answers and shows it.
    discovery::SequencePlan showPlan();
    // Marks the modules a listed answer now confirms.
    void lookForConfirmations();
    void searchAgain();
    void showMark(std::size_t step);

    platform::SortedListView& m_deviceList;
    const std::vector<discovery::Answer> m_picked;
    protocol::ModuleLink& m_link;
    std::function<void()> m_search;
    QTimer* m_searchTimer;
    std::vector<protocol::IpSetupTexts> m_sent;   // once sent, in the order of m_picked
    std::vector<std::optional<bool>> m_confirmed; // none while still looked for
    int m_searchesLeft = -1;                      // -1 before sending
};

} // namespace devices
