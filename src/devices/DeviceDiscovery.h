#pragma once

#include "ModuleLink.h"
#include "UdpServer.h"

#include <functional>

class LogView;
class SortedListView;
class UiHandOver;

// Finding the modules: a search broadcasts the discovery request, and every
// datagram that reaches the reply port is logged and, when it is a reply, listed
// in both device lists.
class DeviceDiscovery
{
  public:
    struct Views {
        SortedListView* deviceList; // the device page's list
        SortedListView* updateList; // the firmware page's list
        LogView* replyLog;          // every datagram received, as text
    };

    DeviceDiscovery(Views views, protocol::ModuleLink& link, UiHandOver* ui);
    ~DeviceDiscovery();
    DeviceDiscovery(const DeviceDiscovery&) = delete;
    DeviceDiscovery& operator=(const DeviceDiscovery&) = delete;

    // Starts receiving on the host address at replyPort, anew when it was receiving
    // already; throws when the port is taken.
    void listen(int replyPort);
    // Empties both lists and the log, and forgets the last reply.
    void forgetDevices();
    // Forgets the modules found so far and broadcasts the discovery request.
    void search();
    // Takes in one datagram received on the reply port.
    void onReply(Stream& datagram);

    UdpServer& listener() { return m_listener; }

    // Raised as a search begins.
    std::function<void()> onSearchStarted;

  private:
    Views m_views;
    protocol::ModuleLink& m_link;
    UdpServer m_listener;
};
