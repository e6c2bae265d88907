// The main window's side of discovery: the search button and every datagram
// that reaches the server port.
#include "DiscoveryReply.h"
#include "Latin1.h"
#include "TListView.h"
#include "Unit1.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
constexpr int deviceImage = 4;

// Column order matters: after the caption, sub-items 0 to 3 are IP, mask, gateway and MAC, and the
// selection handlers and TForm3::FormCreate read them by these indexes.
void addDeviceRow(TListView* list, const mgmt::DeviceRow& row)
{
    QTreeWidgetItem* item = list->AddItem();
    list->SetCaption(item, fromWire(row.caption));
    for (const std::string* text : {&row.ip, &row.mask, &row.gateway, &row.mac})
        list->AddSubItem(item, fromWire(*text));
    list->SetImageIndex(item, deviceImage);
}
} // namespace

void TForm1::BitBtn1Click(QObject*)
{
    ListView1->Clear();
    ListView2->Clear();
    Memo2->clear();
    m_finalSeen = false;
    // The slots outlive each datagram, so values from the last search are cleared before new
    // replies are read into them.
    mgmt::clearReplySlots(m_slots);
    // Text that is not a number gives port 0.
    const int port = ClientPortEdit->text().toInt();
    IdUDPClient1.SendBroadcast(std::string(mgmt::kDiscoveryRequest), port);
}

void TForm1::IdUDPServer1UDPRead(TIdUDPServer&, TStream& AData, TIdSocketHandle&)
{
    std::string datagram(static_cast<std::size_t>(AData.Size()), '\0');
    datagram.resize(AData.Read(datagram.data(), datagram.size()));

    const mgmt::ReplyReading reading = mgmt::readDiscoveryReply(datagram, m_slots);
    // Logged before the check, so rejected datagrams show up in the memo too.
    Memo2->appendPlainText(fromWire(reading.text));
    if (!reading.accepted)
        return;

    const mgmt::DeviceRow row = mgmt::deviceRow(m_slots);
    addDeviceRow(ListView1, row);
    addDeviceRow(ListView2, row);
    ListView1->SetRowSelect(true);
    ListView2->SetRowSelect(true);
}
