#pragma once

#include "IdTrivialFTPServer.h"
#include "IdUDPClient.h"
#include "IdUDPServer.h"
#include "QtHandOver.h"
#include "Slots.h"

#include <QMainWindow>
#include <QPoint>

#include <array>
#include <string>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidgetItem;
class TCGauge;
class TDirectoryListBox;
class TDriveComboBox;
class TListView;

// The main window: the device lists, the firmware page, and every component the
// other windows reach through Form1.
class TForm1 final : public QMainWindow {
public:
    TForm1();
    ~TForm1() override;

    // Controls, named as in the window layout. Qt's parent-child ownership frees them.
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QFrame* Panel1;
    QPushButton* BitBtn1;
    QLabel* Label4;
    QLabel* Label3;
    TListView* ListView1;
    QLineEdit* ServerPortEdit;
    QLineEdit* ClientPortEdit;
    QPlainTextEdit* Memo2;

    QWidget* TabSheet2;
    QFrame* Panel2;
    QLabel* Label1;
    QLineEdit* HostIPEdit;
    QLabel* Label2;
    QLineEdit* TargetIPEdit;
    QPushButton* BitBtn2;
    TCGauge* CGauge2;
    TCGauge* CGauge1;
    QLineEdit* m_port;
    QLineEdit* m_path;
    TDriveComboBox* DriveComboBox1;
    TDirectoryListBox* DirectoryListBox1;
    TListView* ListView2;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo3;

    QMenu* PopupMenu1;
    QAction* SetupIP1;
    QAction* MoreDetailSetu1;
    QTimer* Timer1;
    QTimer* ImageTimer;
    QTimer* romfsTimer;
    QTimer* burninTimer;
    QTimer* armbootTimer;
    QTimer* tableTimer;
    std::vector<QIcon> ImageList1;

private:
    // Declared before the components that hand work to the UI thread, so it outlives them.
    QtHandOver m_uiHandOver;

public:
    TIdTrivialFTPServer TFTPServer{&m_uiHandOver}; // port 69, switched on by the first update run
    TIdUDPServer IdUDPServer1{&m_uiHandOver};
    TIdUDPClient IdUDPClient1;

    // Main-window state.
    std::string m_hostIP;
    std::string m_selectedIP;
    bool m_transferLogged = false;
    bool m_finalSeen = false;
    std::array<bool, 5> m_stageRequested{};
    // Position of the stream most recently handed to the TFTP server. The server
    // frees the stream itself when its transfer ends; this copy outlives it.
    TStream::SharedPosition m_servedPosition;
    int m_servedSize = 0;
    int m_stageTicks = 0;
    QPoint m_cursorPos;
    QTreeWidgetItem* m_itemUnderCursor = nullptr;
    mgmt::TSlots m_slots{};
    int m_selectedIndex = 0;

    // Handlers: start-up.
    void FormCreate(QObject* Sender);
    void QueryHostAddress();
    void DirectoryListBox1Change(QObject* Sender);
    // Discovery and the device lists.
    void BitBtn1Click(QObject* Sender);
    void IdUDPServer1UDPRead(TIdUDPServer& Sender, TStream& AData, TIdSocketHandle& ABinding);
    // Selection and the context menu.
    void ListView1SelectItem(TListView* Sender, QTreeWidgetItem* Item, bool Selected);
    void ListView2SelectItem(TListView* Sender, QTreeWidgetItem* Item, bool Selected);
    void SetupIP1Click(QObject* Sender);
    void MoreDetailSetu1Click(QObject* Sender);
    // The firmware update run.
    void BitBtn2Click(QObject* Sender);
    void TFTPServerStatus(TIdTrivialFTPServer& Sender, int Status, const std::string& Text);
    void TFTPServerUDPRead(TIdUDPServer& Sender, TStream& AData, TIdSocketHandle& ABinding);
    void TFTPServerReadFile(TIdTrivialFTPServer& Sender, std::string& FileName, const TPeerInfo& PeerInfo,
                            bool& GrantAccess, TStream*& AStream, bool& FreeStreamOnComplete);
    void TFTPServerWriteFile(TIdTrivialFTPServer& Sender, std::string& FileName, const TPeerInfo& PeerInfo,
                             bool& GrantAccess, TStream*& AStream, bool& FreeStreamOnComplete);
    void TFTPServerTransferComplete(TIdTrivialFTPServer& Sender, bool Success, const TPeerInfo& PeerInfo,
                                    TStream* AStream, bool WriteOperation);
    void Timer1Timer(QObject* Sender);
    void ImageTimerTimer(QObject* Sender);
    void romfsTimerTimer(QObject* Sender);
    void burninTimerTimer(QObject* Sender);
    void armbootTimerTimer(QObject* Sender);
    void tableTimerTimer(QObject* Sender);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildDevicePage();
    void buildFirmwarePage();
    void buildComponents();
    void nameControls();
    void wireHandlers();
    void wireFirmwareHandlers();
};

// The main window; null before it exists and after it is gone.
extern TForm1* Form1;
