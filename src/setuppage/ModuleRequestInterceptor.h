#pragma once

#include "setuppage/ModuleBoundary.h"

#include <QWebEngineUrlRequestInterceptor>

#include <functional>

namespace setuppage
{

// Blocks every request of a page that leaves the module, before it is sent:
// pictures, scripts and frames from elsewhere, and the hops of a redirect, which
// no navigation check sees. A blocked page load is reported.
class ModuleRequestInterceptor final : public QWebEngineUrlRequestInterceptor
{
  public:
    using Refused = std::function<void(const QUrl& target)>;
    ModuleRequestInterceptor(ModuleBoundary boundary, Refused onPageRefused, QObject* parent);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  private:
    ModuleBoundary m_boundary;
    Refused m_onPageRefused;
};

} // namespace setuppage
