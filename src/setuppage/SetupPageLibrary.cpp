/*
 * Loads the setup page library on the first create() and keeps the function that makes its windows
 * for all later calls. The path is read at that load, so setPath has to come before it and has no
 * effect once a load has succeeded.
 */
#include "setuppage/SetupPageLibrary.h"

#include "platform/ErrorBox.h"
#include "setuppage/SetupPageModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <stdexcept>

namespace setuppage
{

namespace setup_page_library
{
namespace
{

QString& chosenPath()
{
    static QString file;
    return file;
}

setup_page_module::Create load()
{
    static QLibrary library; // never unloaded: the engine cannot be shut down and started again
    library.setFileName(path());
    const auto create = reinterpret_cast<setup_page_module::Create>(library.resolve(setup_page_module::kCreateSymbol));
    // resolve() loads the file if needed, so null covers both a library that does not load and one
    // without the symbol.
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
    // This path is returned without a check that the file exists; a missing one shows up as the
    // error load() throws.
    return QDir::cleanPath(
        programDirectory.filePath(QStringLiteral(ZDV_SETUP_PAGE_INSTALLED_DIR "/" ZDV_SETUP_PAGE_FILE)));
}

void setPath(const QString& file)
{
    chosenPath() = file;
}

QDialog* create(QWidget* owner, const std::string& address)
{
    // A throw from load() leaves the static uninitialised, so the next call tries again.
    static const setup_page_module::Create kCreateWindow = load();
    return kCreateWindow(owner, address, &platform::error_box::guard);
}

} // namespace setup_page_library

} // namespace setuppage
