#pragma once

#include "DeviceDiscovery.h"
#include "DeviceSelection.h"
#include "FirmwareUpdate.h"
#include "MainWindowControls.h"
#include "ModuleLink.h"
#include "QtHandOver.h"
#include "UpdateProgress.h"

#include <QMainWindow>

// The main window: a device page that lists the modules found, and a firmware
// page that updates them. It builds the controls and connects the features to
// them; the features hold the state and the logic.
class MainWindow final : public QMainWindow
{
  public:
    MainWindow();

    const MainWindowControls& controls() const { return m_controls; }
    protocol::ModuleLink& link() { return m_link; }
    DeviceDiscovery& discovery() { return m_discovery; }
    DeviceSelection& selection() { return m_selection; }
    UpdateProgress& progress() { return m_progress; }
    FirmwareUpdate& firmwareUpdate() { return m_firmwareUpdate; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void connectFeatures();
    // Finds the host address, starts listening for replies and opens the command socket.
    void start();
    void showFirmwareFolder();

    MainWindowControls m_controls;
    // Declared before the features that hand work to the UI thread, so it outlives them.
    QtHandOver m_uiHandOver;
    protocol::ModuleLink m_link;
    DeviceDiscovery m_discovery;
    DeviceSelection m_selection;
    UpdateProgress m_progress;
    FirmwareUpdate m_firmwareUpdate;
};
