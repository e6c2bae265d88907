#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace transport
{
class UdpServer;
} // namespace transport

namespace cli
{

// Takes in every datagram that reaches the reply port of the host address, on
// the listener's thread, until it is destroyed. The one place zdv listens for
// the modules' replies.
class ReplyCollector
{
  public:
    struct Datagram {
        std::string bytes;
        std::string sender; // the address it came from
    };

    // Binds the reply port; a failure is thrown (transport's NetworkError).
    explicit ReplyCollector(const std::string& hostAddress);
    ~ReplyCollector();
    ReplyCollector(const ReplyCollector&) = delete;
    ReplyCollector& operator=(const ReplyCollector&) = delete;

    // The datagrams that arrived since the last call, in order of arrival.
    std::vector<Datagram> take();

  private:
    std::mutex m_mutex;
    std::vector<Datagram> m_datagrams;
    std::unique_ptr<transport::UdpServer> m_server; // last: its listener fills the fields above
};

} // namespace cli
