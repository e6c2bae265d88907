#pragma once

#include "discovery/Search.h"
#include "protocol/ExchangeSlots.h"
#include "protocol/ModuleLink.h"

#include <QStringList>
#include <QTimer>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLabel;

namespace platform
{
class LogView;
class SortedListView;
} // namespace platform

namespace transport
{
class UiHandOver;
} // namespace transport

namespace devices
{

// Finding the modules: a search (discovery::Search) broadcasts the discovery
// request on its adapters, and every datagram that reaches the reply port is
// logged and, when it is a module's answer, listed in both device lists by the
// lists' rules (discovery::AnswerList: one row per module, the order, the limit).
// Each list keeps its own answers: the device list can be emptied alone.
class DeviceDiscovery final : public QObject
{
    Q_OBJECT

  public:
    struct Views {
        platform::SortedListView* deviceList; // the device page's list
        platform::SortedListView* updateList; // the firmware page's list
        platform::LogView* replyLog;          // every datagram received, as text
        QLabel* adapterNotice;                // says which adapter a search lost
    };

    DeviceDiscovery(Views views, protocol::ModuleLink& link, transport::UiHandOver* ui);
    ~DeviceDiscovery();
    DeviceDiscovery(const DeviceDiscovery&) = delete;
    DeviceDiscovery& operator=(const DeviceDiscovery&) = delete;

    // Searches on these adapters from now on, receiving at replyPort (on the one
    // adapter's address, or on every address for several), anew when it was
    // receiving already; throws when the port is taken.
    void listen(std::vector<discovery::SearchAdapter> adapters, int replyPort);
    // Empties both lists and the log, and forgets the last reply.
    void forgetDevices();
    // Forgets the modules found so far, and the datagrams still queued from
    // before, and broadcasts the discovery request on every adapter. One adapter
    // that fails among several is named in the adapter notice; a failure of all is thrown.
    void search();
    // Takes in one datagram as if it had reached the reply port from sender, on
    // the search's (first) adapter.
    void takeInReply(std::string_view datagram, const std::string& sender = {});
    bool listening() const { return m_search && m_search->listening(); }

  signals:
    // After each datagram from the reply port has been taken in, for those that
    // measure or watch the listener.
    void datagramTakenIn();

  private:
    // Lists an answer at once; its log line waits for showLogLines, so that the
    // lines of a batch of datagrams are added together.
    void takeIn(discovery::Arrival arrival);
    void showLogLines();
    void reportLeftOut();
    void showAdapterLost(const std::string& line);

    Views m_views;
    protocol::ModuleLink& m_link;
    QStringList m_logLines;                  // not yet in the log
    QTimer m_leftOutReport;                  // logs the replies full lists left out once the replies pause
    QStringList m_lostAdapters;              // the lines the adapter notice shows for this search
    protocol::ExchangeSlots m_handedSlots{}; // the reading of datagrams handed in by takeInReply
    transport::UiHandOver* m_ui;
    std::unique_ptr<discovery::Search> m_search; // last: its listener stops before the rest goes
};

} // namespace devices
