#pragma once

#include <QString>

#include <string>

class QUrl;

namespace setuppage
{

// Where the setup page window may go: the module's own address, over HTTP or
// HTTPS, on any port and path. A page that tries to lead the window anywhere
// else, another host, a local file, a script URL, is kept in.
class ModuleBoundary
{
  public:
    // address: the module's address text, zero-padded or not; one that is not a
    // dotted IPv4 address allows nothing.
    explicit ModuleBoundary(const std::string& address);

    bool allows(const QUrl& url) const;

  private:
    QString m_host; // without padding, as the browser writes it; empty when nothing is allowed
};

} // namespace setuppage
