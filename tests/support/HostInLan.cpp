#include "HostInLan.h"

#include "platform/ErrorBox.h"

HostInLan::HostInLan(int modules) : m_lan(modules), m_inHost(m_lan.hostNamespace())
{
    platform::error_box::setPresenter([this](const QString&, const QString& text) { errors << text; });
}

HostInLan::~HostInLan()
{
    platform::error_box::setPresenter({});
}
