/*
 * The LAN is built before the thread enters it; destruction reverses that, leaving first.
 */
#include "HostInLan.h"

HostInLan::HostInLan(int modules) : m_lan(modules), m_inHost(m_lan.hostNamespace()) {}
