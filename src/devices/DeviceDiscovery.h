#pragma once

#include "protocol/DiscoveryReply.h"
#include "protocol/ModuleLink.h"
#include "transport/UdpServer.h"

#include <QStringList>
#include <QTimer>

#include <memory>
#include <string_view>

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

// Finding the modules: a search broadcasts the discovery request, and every
// datagram that reaches the reply port is logged and, when it is a reply, listed
// in both device lists. A reply whose texts a row already shows is not listed
// again, and a list takes at most kRowLimit rows: a flood of replies can neither
// hide the genuine ones behind a backlog nor grow without bound.
class DeviceDiscovery final : public QObject
{
    Q_OBJECT

  public:
    static constexpr int kRowLimit = 4096;

    struct Views {
        platform::SortedListView* deviceList; // the device page's list
        platform::SortedListView* updateList; // the firmware page's list
        platform::LogView* replyLog;          // every datagram received, as text
    };

    DeviceDiscovery(Views views, protocol::ModuleLink& link, transport::UiHandOver* ui);
    ~DeviceDiscovery();
    DeviceDiscovery(const DeviceDiscovery&) = delete;
    DeviceDiscovery& operator=(const DeviceDiscovery&) = delete;

    // Starts receiving on the host address at replyPort, anew when it was receiving
    // already; throws when the port is taken.
    void listen(int replyPort);
    // Empties both lists and the log, and forgets the last reply.
    void forgetDevices();
    // Forgets the modules found so far, and the datagrams still queued from
    // before, and broadcasts the discovery request.
    void search();
    // Takes in one datagram received on the reply port.
    void takeInReply(std::string_view datagram);
    bool listening() const { return m_listener && m_listener->running(); }

  signals:
    // After each datagram from the reply port has been taken in, for those that
    // measure or watch the listener.
    void datagramTakenIn();

  private:
    // Lists a reply at once; its log line waits for showLogLines, so that the
    // lines of a batch of datagrams are added together.
    void takeIn(std::string_view datagram);
    void listReply();
    void showLogLines();
    // False when the list is full and shows no row for this module.
    bool showInList(platform::SortedListView* deviceList, const protocol::DeviceRow& module);
    void reportLeftOut();

    Views m_views;
    protocol::ModuleLink& m_link;
    QStringList m_logLines; // not yet in the log
    int m_leftOut = 0;      // replies that a full list left out since the search
    QTimer m_leftOutReport; // logs m_leftOut once the replies pause
    transport::UiHandOver* m_ui;
    std::unique_ptr<transport::UdpServer> m_listener; // last: it stops before the rest goes
};

} // namespace devices
