#pragma once

#include <functional>
#include <string>

class QDialog;
class QObject;

namespace app
{
class MainWindow;
} // namespace app

// What a user does in the main window to open a module's setup page.
namespace main_window_steps
{

// Lists a module as if its discovery reply had arrived.
void listModule(app::MainWindow& window, const std::string& id, const std::string& address);

// Clicks a row of the device list.
void selectRow(app::MainWindow& window, int row);

// Chooses "Ethernet Setup page" and runs inspect on the window while it is
// shown modally; the window is closed afterwards if inspect left it open.
void openSetupPage(app::MainWindow& window, QObject* context, const std::function<void(QDialog*)>& inspect);

} // namespace main_window_steps
