#include "ModuleRequestInterceptor.h"

ModuleRequestInterceptor::ModuleRequestInterceptor(ModuleBoundary boundary, Refused onPageRefused, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), m_boundary(std::move(boundary)),
      m_onPageRefused(std::move(onPageRefused))
{
}

void ModuleRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (m_boundary.allows(info.requestUrl()))
        return;
    info.block(true);
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        m_onPageRefused(info.requestUrl());
}
