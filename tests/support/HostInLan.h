#pragma once

#include "ErrorBoxCollector.h"
#include "VirtualLan.h"

// A private LAN for a whole window test program, with the calling thread in its
// host namespace, and the error box's messages collected instead of shown.
class HostInLan : public ErrorBoxCollector
{
  public:
    explicit HostInLan(int modules);

    const VirtualLan& lan() const { return m_lan; }

  private:
    VirtualLan m_lan;
    NamespaceScope m_inHost;
};
