#include "setuppage/ModuleRequestInterceptor.h"

namespace setuppage
{

namespace
{
// Content carried in the page itself, like an inline picture or the window's own
// notice, reaches no host.
bool isInline(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("data") || scheme == QLatin1String("blob") || scheme == QLatin1String("about");
}
} // namespace

ModuleRequestInterceptor::ModuleRequestInterceptor(ModuleBoundary boundary, Refused onPageRefused, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), m_boundary(std::move(boundary)),
      m_onPageRefused(std::move(onPageRefused))
{
}

void ModuleRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (m_boundary.allows(info.requestUrl()) || isInline(info.requestUrl()))
        return;
    info.block(true);
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        m_onPageRefused(info.requestUrl());
}

} // namespace setuppage
