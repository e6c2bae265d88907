#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace setuppage
{

// A module's address as the setup page window takes it. The text comes from a
// discovery reply, which any host on the LAN can send, so it is checked before
// the browser goes anywhere.
namespace setup_page_address
{

// The address the window opens: cut to the 43 characters of the page address's
// buffer, and a dotted IPv4 address without its zero padding ("192.168.001.020" is
// 192.168.1.20, where a browser would read "020" as octal). Any other text stays
// as it is, to be refused.
std::string moduleAddress(const std::string& address);

// "http://<address>/".
QString pageUrl(const std::string& address);

// The short local page shown instead of a request for an address that is not one.
QString refusalPage(const std::string& address);

} // namespace setup_page_address

} // namespace setuppage
