#include "SetupPageLibrary.h"

#include "ErrorBox.h"
#include "SetupPageModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <stdexcept>

namespace SetupPageLibrary
{
namespace
{

QString& chosenPath()
{
    static QString file;
    return file;
}

SetupPageModule::Create load()
{
    static QLibrary library; // never unloaded: the engine cannot be shut down and started again
    library.setFileName(path());
    const auto create = reinterpret_cast<SetupPageModule::Create>(library.resolve(SetupPageModule::createSymbol));
    if (!create)
        throw std::runtime_error("The setup page window cannot be loaded: " + library.errorString().toStdString());
    return create;
}

} // namespace

QString path()
{
    if (!chosenPath().isEmpty())
        return chosenPath();
    const QDir programDirectory(QCoreApplication::applicationDirPath());
    const QString besideProgram = programDirectory.filePath(QStringLiteral(ZDV_SETUP_PAGE_FILE));
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    return QDir::cleanPath(
        programDirectory.filePath(QStringLiteral(ZDV_SETUP_PAGE_INSTALLED_DIR "/" ZDV_SETUP_PAGE_FILE)));
}

void setPath(const QString& file)
{
    chosenPath() = file;
}

QDialog* create(QWidget* owner, const std::string& address)
{
    static const SetupPageModule::Create createWindow = load();
    return createWindow(owner, address, &ErrorBox::guard);
}

} // namespace SetupPageLibrary
