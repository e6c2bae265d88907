#include "FirmwareTestSupport.h"

#include "DiscoveryReply.h"
#include "MainWindow.h"
#include "ProgramDirectory.h"
#include "TftpTestSupport.h"

#include <QApplication>
#include <QMessageBox>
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
const char* const usedNames[] = {"Image",           "Firmware.img", "burnin.bin", "armboot.bin",
                                 "cod_control.dat", "device_OK",    "image",      "upload.bin"};
}

void deliverReply(MainWindow& mainWindow, const std::string& id, const std::string& mac)
{
    MemoryStream data(protocol::buildDiscoveryReply(
        {id, VirtualLan::moduleAddress(1), "255.255.255.0", VirtualLan::hostAddress(), mac, ""}));
    mainWindow.discovery().onReply(data);
}

ProgramFiles::ProgramFiles()
{
    for (const char* name : usedNames)
        remove(name);
}

ProgramFiles::~ProgramFiles()
{
    for (const char* name : usedNames)
        remove(name);
}

std::string ProgramFiles::path(const std::string& name)
{
    return programFile(name);
}

void ProgramFiles::put(const std::string& name, const std::string& bytes)
{
    remove(name);
    tftptest::writeFile(path(name), bytes);
}

void ProgramFiles::putSparse(const std::string& name, std::int64_t size)
{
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
    std::error_code ignored;
    std::filesystem::remove_all(path(name), ignored);
}

MessageBoxCloser::MessageBoxCloser()
{
    m_poll.setInterval(10);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown.emplace_back(box->windowTitle(), box->text());
            box->done(QMessageBox::Ok);
        }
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
    worker.join();
}

FakeArp::FakeArp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zdv-arp-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    const std::string script = m_dir + "/arp";
    tftptest::writeFile(script, "#!/bin/sh\necho \"$@\" >> " + m_dir + "/calls\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    m_path = path ? path : "";
    ::setenv("PATH", (m_dir + ":" + m_path).c_str(), 1);
}

FakeArp::~FakeArp()
{
    ::setenv("PATH", m_path.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string FakeArp::calls() const
{
    return tftptest::readFile(m_dir + "/calls");
}

} // namespace firmwaretest
