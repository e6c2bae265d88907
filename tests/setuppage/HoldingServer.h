#pragma once

#include <vector>

// A web server that takes connections on port 80 of every address of the
// calling thread's namespace and never answers: it shows whether the browser
// asked for anything, and whether it gave up a request it was waiting on.
class HoldingServer
{
  public:
    HoldingServer();
    ~HoldingServer();
    HoldingServer(const HoldingServer&) = delete;
    HoldingServer& operator=(const HoldingServer&) = delete;

    // Connections taken so far (takes the waiting ones first).
    int connections();
    // Whether some request bytes arrived on a connection.
    bool requestSeen();
    // Whether the browser has closed every connection it made (at least one).
    bool allClosedByPeer();

  private:
    int m_listenFd = -1;
    std::vector<int> m_connections;
    bool m_requestSeen = false;
};
