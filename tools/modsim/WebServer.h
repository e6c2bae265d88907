#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace modsim
{

class DatagramLog;

// A module's own setup pages over HTTP: "/" names the module ("module A1 setup
// page") with a link to a second page, a button whose script closes the window
// and a large block of bannerColour (to find the page on a screenshot);
// "/network.html" is that second page; "/redirect?ADDRESS" sends the browser to
// ADDRESS, as a page moved elsewhere does; anything else is not found. One
// thread serves every connection without blocking, with a bounded number of
// connections, request size and time per connection. Answers carry no keep-alive.
class WebServer
{
  public:
    static constexpr char kBannerColour[] = "#1f8a70";
    static constexpr unsigned kBannerRgb = 0x1f8a70;

    // Listens on listenIP (empty: every address) and port (0: the system picks)
    // in the calling thread's network namespace, and starts serving. Throws
    // std::runtime_error when it cannot listen.
    WebServer(const std::string& listenIP, int port, std::string moduleId, DatagramLog& log, std::string logName);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // The pages name the module by its device ID, which an IP setup may change.
    void setModuleId(std::string id);
    int port() const { return m_port; }
    // How many requests for this path were answered so far.
    int requests(const std::string& path) const;

  private:
    struct Connection;
    void serve();
    bool readRequest(Connection& connection); // false once the connection is done with
    std::string answer(const std::string& requestLine, const std::string& peer);

    DatagramLog& m_log;
    std::string m_logName;
    int m_listenFd = -1;
    int m_stopFd = -1;
    int m_port = 0;
    mutable std::mutex m_mutex; // guards the two below, shared with the module thread and tests
    std::string m_moduleId;
    std::map<std::string, int> m_requests;
    std::thread m_thread;
};

} // namespace modsim
