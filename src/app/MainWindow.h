#pragma once

#include "app/AdapterChoice.h"
#include "app/MainWindowControls.h"
#include "app/StartOptions.h"
#include "devices/DeviceDiscovery.h"
#include "devices/DeviceSelection.h"
#include "firmware/FirmwareFolder.h"
#include "firmware/FirmwareUpdate.h"
#include "firmware/UpdateProgress.h"
#include "platform/QtHandOver.h"
#include "protocol/ModuleLink.h"

#include <QMainWindow>

namespace app
{

// The main window: a device page that lists the modules found, and a firmware
// page that updates them. It builds the controls and connects the features to
// them; the features hold the state and the logic.
class MainWindow final : public QMainWindow
{
  public:
    explicit MainWindow(const StartOptions& options = {});

    const MainWindowControls& controls() const { return m_controls; }
    protocol::ModuleLink& link() { return m_link; }
    devices::DeviceDiscovery& discovery() { return m_discovery; }
    devices::DeviceSelection& selection() { return m_selection; }
    firmware::UpdateProgress& progress() { return m_progress; }
    firmware::FirmwareUpdate& firmwareUpdate() { return m_firmwareUpdate; }
    firmware::FirmwareFolder& firmwareFolder() { return m_firmwareFolder; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void connectFeatures();
    // Finds the host address, starts listening for replies and opens the command socket.
    void start(const StartOptions& options);
    // Listens and sends on the adapters chosen now; the modules found so far are forgotten.
    void useAdapters();
    void showFirmwareFolder();

    MainWindowControls m_controls;
    // Declared before the features that hand work to the UI thread, so it outlives them.
    platform::QtHandOver m_uiHandOver;
    protocol::ModuleLink m_link;
    AdapterChoice m_adapterChoice;
    firmware::FirmwareFolder m_firmwareFolder;
    devices::DeviceDiscovery m_discovery;
    devices::DeviceSelection m_selection;
    firmware::UpdateProgress m_progress;
    firmware::FirmwareUpdate m_firmwareUpdate;
};

} // namespace app
