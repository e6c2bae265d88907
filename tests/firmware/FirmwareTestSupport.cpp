/*
 * Lets a test play both the module and the user around a running main window. Replies are handed
 * straight to its discovery, files are laid in the directory it serves from, message boxes are
 * answered by a polling timer, and TFTP fetches run on a second thread while the calling thread
 * handles events. The file helpers share one list of names, cleared at both ends of an object's
 * life, and a put clears its own name first, so a name can change kind between calls.
 */
#include "FirmwareTestSupport.h"

#include "TftpTestSupport.h"
#include "app/MainWindow.h"
#include "firmware/ProgramDirectory.h"
#include "protocol/DiscoveryReply.h"
#include "tftp/TftpPackets.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace firmwaretest
{
namespace
{
// A test that puts a file under a further name has to add it here, or the file outlives its object
// and is still there for the next test.
const char* const kUsedNames[] = {"Image",     "Firmware.img", "burnin.bin", "armboot.bin", "cod_control.dat",
                                  "device_OK", "image",        "upload.bin", "SHA256SUMS"};
}

void deliverReply(app::MainWindow& mainWindow, const std::string& id, const std::string& mac,
                  const std::string& address)
{
    mainWindow.discovery().takeInReply(
        protocol::buildDiscoveryReply({id, address, "255.255.255.0", VirtualLan::hostAddress(), mac, ""}));
}

ProgramFiles::ProgramFiles()
{
    for (const char* name : kUsedNames)
        remove(name);
}

ProgramFiles::~ProgramFiles()
{
    for (const char* name : kUsedNames)
        remove(name);
}

std::string ProgramFiles::path(const std::string& name)
{
    return firmware::programFile(name);
}

void ProgramFiles::put(const std::string& name, const std::string& bytes)
{
    // A FIFO left under this name would block the writer, and a directory could not be opened for
    // writing.
    remove(name);
    tftptest::writeFile(path(name), bytes);
}

void ProgramFiles::putSparse(const std::string& name, std::int64_t size)
{
    // resize_file needs an existing file; growing an empty one leaves a hole instead of written
    // blocks.
    put(name, "");
    std::filesystem::resize_file(path(name), static_cast<std::uintmax_t>(size));
}

void ProgramFiles::putFifo(const std::string& name)
{
    remove(name);
    if (::mkfifo(path(name).c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
}

void ProgramFiles::putDirectory(const std::string& name)
{
    remove(name);
    std::filesystem::create_directory(path(name));
}

void ProgramFiles::remove(const std::string& name)
{
    // With an error code a failure is dropped instead of thrown, which matters because the
    // destructor comes through here. A name that does not exist is no error.
    std::error_code ignored;
    std::filesystem::remove_all(path(name), ignored);
}

MessageBoxCloser::MessageBoxCloser(const QString& press)
{
    // A modal box runs an event loop of its own, and this timer goes on firing inside it.
    m_poll.setInterval(10);
    connect(&m_poll, &QTimer::timeout, this, [this, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown.emplace_back(box->windowTitle(), box->text());
        QStringList texts;
        QAbstractButton* pressed = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button == box->defaultButton())
                texts.prepend(button->text());
            else
                texts.append(button->text());
            if (button->text() == press)
                pressed = button;
        }
        buttons.push_back(texts);
        if (pressed)
            pressed->click();
        else
            box->done(QMessageBox::Ok);
    });
    m_poll.start();
}

void whileServing(const std::function<void()>& client)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        client();
        done = true;
    });
    // The clients give up on their own long before this.
    (void)QTest::qWaitFor([&] { return done.load(); }, 120000);
    // Also waits when the time above ran out, as the thread still uses this function's locals.
    worker.join();
}

void fetchAsTheModule(const std::vector<std::string>& names)
{
    whileServing([&] {
        tftptest::RawPeer module(VirtualLan::hostAddress());
        for (const std::string& name : names)
            tftptest::fetch(module, 69, tftptest::request(tftp::OpRRQ, name));
    });
}

std::string neighbourEntry(const std::string& address)
{
    const std::string out = (std::filesystem::temp_directory_path() / ("zdv-neigh-" + address)).string();
    // std::system gives back a status and no text, so the output takes the way through a file.
    const std::string command = "/usr/sbin/ip neigh show " + address + " > " + out;
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("ip neigh show failed");
    std::string entry = tftptest::readFile(out);
    std::filesystem::remove(out);
    return entry;
}

} // namespace firmwaretest
