#include "HostInLan.h"

#include "ErrorBox.h"

HostInLan::HostInLan(int modules) : m_lan(modules), m_inHost(m_lan.hostNamespace())
{
    ErrorBox::setPresenter([this](const QString&, const QString& text) { errors << text; });
}

HostInLan::~HostInLan()
{
    ErrorBox::setPresenter({});
}
