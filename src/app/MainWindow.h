#pragma once

#include "AdapterChoice.h"
#include "DeviceDiscovery.h"
#include "DeviceSelection.h"
#include "FirmwareFolder.h"
#include "FirmwareUpdate.h"
#include "MainWindowControls.h"
#include "ModuleLink.h"
#include "QtHandOver.h"
#include "StartOptions.h"
#include "UpdateProgress.h"

#include <QMainWindow>

// The main window: a device page that lists the modules found, and a firmware
// page that updates them. It builds the controls and connects the features to
// them; the features hold the state and the logic.
class MainWindow final : public QMainWindow
{
  public:
    explicit MainWindow(const StartOptions& options = {});

    const MainWindowControls& controls() const { return m_controls; }
    protocol::ModuleLink& link() { return m_link; }
    DeviceDiscovery& discovery() { return m_discovery; }
    DeviceSelection& selection() { return m_selection; }
    UpdateProgress& progress() { return m_progress; }
    FirmwareUpdate& firmwareUpdate() { return m_firmwareUpdate; }
    AdapterChoice& adapterChoice() { return m_adapterChoice; }
    FirmwareFolder& firmwareFolder() { return m_firmwareFolder; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void connectFeatures();
    // Finds the host address, starts listening for replies and opens the command socket.
    void start(const StartOptions& options);
    // Listens and sends on another host address; the modules found so far are forgotten.
    void useHostAddress(const std::string& address);
    void showFirmwareFolder();

    MainWindowControls m_controls;
    // Declared before the features that hand work to the UI thread, so it outlives them.
    QtHandOver m_uiHandOver;
    protocol::ModuleLink m_link;
    AdapterChoice m_adapterChoice;
    FirmwareFolder m_firmwareFolder;
    DeviceDiscovery m_discovery;
    DeviceSelection m_selection;
    UpdateProgress m_progress;
    FirmwareUpdate m_firmwareUpdate;
};
