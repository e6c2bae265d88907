/*
 * Compares a URL's scheme and host with the module's address in canonical form, ignoring port and
 * path.
 */
#include "setuppage/ModuleBoundary.h"

#include "platform/Latin1.h"
#include "protocol/DottedAddress.h"
#include "setuppage/SetupPageAddress.h"

#include <QUrl>

namespace setuppage
{

ModuleBoundary::ModuleBoundary(const std::string& address)
    : m_host(platform::fromWire(protocol::canonicalDottedIPv4(address).value_or(std::string())))
{
}

bool ModuleBoundary::allows(const QUrl& url) const
{
    const QString scheme = url.scheme();
    // The empty check is needed: a URL without a host would otherwise equal an empty m_host.
    return !m_host.isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           url.host() == m_host;
}

} // namespace setuppage
