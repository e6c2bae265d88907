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

// The address buffer of the page address holds 43 characters.
std::string cut(const std::string& address);

// "http://<address>/".
QString pageUrl(const std::string& address);

// The short local page shown instead of a request for an address that is not one.
QString refusalPage(const std::string& address);

} // namespace setup_page_address

} // namespace setuppage
