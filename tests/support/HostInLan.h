#pragma once

#include "VirtualLan.h"

#include <QStringList>

// A private LAN for a whole window test program, with the calling thread in its
// host namespace, and the error box's messages collected instead of shown.
class HostInLan
{
  public:
    explicit HostInLan(int modules);
    ~HostInLan();
    HostInLan(const HostInLan&) = delete;
    HostInLan& operator=(const HostInLan&) = delete;

    const VirtualLan& lan() const { return m_lan; }
    QStringList errors;

  private:
    VirtualLan m_lan;
    NamespaceScope m_inHost;
};
