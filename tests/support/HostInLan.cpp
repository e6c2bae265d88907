#include "HostInLan.h"

#include "ErrorBox.h"

HostInLan::HostInLan(int modules) : m_lan(modules), m_inHost(m_lan.hostNamespace())
{
    error_box::setPresenter([this](const QString&, const QString& text) { errors << text; });
}

HostInLan::~HostInLan()
{
    error_box::setPresenter({});
}
