#pragma once

#include "HostInLan.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace app
{
class MainWindow;
} // namespace app

namespace firmwaretest
{

// A discovery reply from module 1 of the LAN, as if it had reached the reply port;
// or from a module that reports another address.
void deliverReply(app::MainWindow& mainWindow, const std::string& id, const std::string& mac,
                  const std::string& address = VirtualLan::moduleAddress(1));

// Files in the test program's own directory, where the window serves firmware
// from. Each test program has a directory of its own; the names used here are
// removed when the object is made (leftovers of a killed run) and when it goes.
class ProgramFiles
{
  public:
    ProgramFiles();
    ~ProgramFiles();
    ProgramFiles(const ProgramFiles&) = delete;
    ProgramFiles& operator=(const ProgramFiles&) = delete;

    static std::string path(const std::string& name);
    void put(const std::string& name, const std::string& bytes = "firmware");
    void putSparse(const std::string& name, std::int64_t size); // a large file that takes no space
    void putFifo(const std::string& name);
    void putDirectory(const std::string& name);
    void remove(const std::string& name);
};

// Closes every message box that opens while it exists, by pressing the button of
// the text given (else as OK would), and keeps its caption and text, and its
// buttons' texts with the default one first.
class MessageBoxCloser : public QObject
{
  public:
    explicit MessageBoxCloser(const QString& press = {});
    std::vector<std::pair<QString, QString>> shown;
    std::vector<QStringList> buttons;

  private:
    QTimer m_poll;
};

// Runs client on a thread of its own (in the caller's network namespace) while this
// thread goes on handling events, as the server hands its requests to it; returns
// when the client is done.
void whileServing(const std::function<void()>& client);

// Fetches files whole from the window's server as the run's module would, from the
// host's own address: the module's when its reply named that address.
void fetchAsTheModule(const std::vector<std::string>& names);

// The host's neighbour table entry for an address, as `ip neigh show` prints it
// in the calling thread's namespace; empty when there is none.
std::string neighbourEntry(const std::string& address);

} // namespace firmwaretest
