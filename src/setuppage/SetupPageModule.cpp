// The entry of the setup page library.
#include "setuppage/SetupPageModule.h"
#include "setuppage/SetupPageWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QQuickWindow>

#include <stdexcept>

// Qt's own, exported by Qt GUI.
QOpenGLContext* qt_gl_global_share_context();                 // NOLINT(readability-identifier-naming)
void qt_gl_set_global_share_context(QOpenGLContext* context); // NOLINT(readability-identifier-naming)

namespace setuppage
{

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

// The engine draws with OpenGL only through a context shared with the
// application's, which Qt makes only when asked before the application exists:
// a cost of every run (nearly three times the idle memory), for a window most
// runs never open. A context made afterwards is not sure to be shared with the
// window's, and with no OpenGL at all the engine crashes. A module's pages are
// small, so the engine and the window draw them in software, on every display.
void drawInSoftware()
{
    if (QQuickWindow::sceneGraphBackend() == QLatin1String("software"))
        return; // chosen when the first window opened; the choice cannot change after
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // This engine reads the shared context's format while it starts even when it
    // draws in software; a context never created answers with the default one.
    if (!qt_gl_global_share_context())
        qt_gl_set_global_share_context(new QOpenGLContext(qApp));
}

} // namespace

extern "C" Q_DECL_EXPORT QDialog* zdvCreateSetupPage(QWidget* owner, const std::string& address,
                                                     setup_page_module::HandlerGuard guard)
{
    static_assert(std::is_same_v<decltype(&zdvCreateSetupPage), setup_page_module::Create>);
    if (!engineProcessFound())
        throw std::runtime_error("The browser engine cannot be started: its QtWebEngineProcess program is missing");
    drawInSoftware();
    return new SetupPageWindow(owner, address, guard);
}

} // namespace setuppage
