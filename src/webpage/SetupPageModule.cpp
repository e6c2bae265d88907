// The entry of the setup page library.
#include "SetupPageModule.h"
#include "Unit2.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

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

extern "C" Q_DECL_EXPORT QDialog* zdvCreateSetupPage(QWidget* owner, const std::string& address,
                                                     SetupPageModule::HandlerGuard guard)
{
    static_assert(std::is_same_v<decltype(&zdvCreateSetupPage), SetupPageModule::Create>);
    if (!engineProcessFound())
        throw std::runtime_error("The browser engine cannot be started: its QtWebEngineProcess program is missing");
    return new TForm2(owner, address, guard);
}
