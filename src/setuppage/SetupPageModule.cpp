// The entry of the setup page library.
#include "SetupPageModule.h"
#include "SetupPageWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QOpenGLContext>

#include <stdexcept>

namespace
{

// The engine runs its pages in a helper program and ends the whole process when
// it finds none; looked for where the engine looks, so a missing one is a failure
// the program can report and survive.
bool engineProcessFound()
{
    const QString name = QStringLiteral("/QtWebEngineProcess");
    const QString given = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    const QStringList places = given.isEmpty()
                                   ? QStringList{QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + name,
                                                 QCoreApplication::applicationDirPath() + name}
                                   : QStringList{given};
    for (const QString& place : places) {
        if (QFileInfo(place).isExecutable())
            return true;
    }
    return false;
}

} // namespace

// Qt's own, exported by Qt GUI, which makes this context at start-up only when
// asked to before the application exists.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace
{

// The engine draws through a graphics context shared with the application's,
// and fails without one where OpenGL is at hand. Made here, when the engine is
// first needed, rather than at start-up for every run: it costs tens of MiB.
void shareGraphicsContext()
{
    if (qt_gl_global_share_context())
        return;
    auto* context = new QOpenGLContext(qApp);
    if (context->create())
        qt_gl_set_global_share_context(context);
    else
        delete context; // no OpenGL here (offscreen): the engine draws without it
}

} // namespace

extern "C" Q_DECL_EXPORT QDialog* zdvCreateSetupPage(QWidget* owner, const std::string& address,
                                                     SetupPageModule::HandlerGuard guard)
{
    static_assert(std::is_same_v<decltype(&zdvCreateSetupPage), SetupPageModule::Create>);
    if (!engineProcessFound())
        throw std::runtime_error("The browser engine cannot be started: its QtWebEngineProcess program is missing");
    shareGraphicsContext();
    return new SetupPageWindow(owner, address, guard);
}
