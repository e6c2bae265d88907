#include "app/AdapterChoice.h"

#include "platform/ProgramSettings.h"
#include "platform/RefreshingComboBox.h"

#include <QLabel>

#include <cstdio>

namespace app
{

namespace
{
const QString kSettingsKey = QStringLiteral("network/adapter");

std::vector<transport::HostAdapter> readAdapters()
{
    return transport::listHostAdapters().value_or(std::vector<transport::HostAdapter>{});
}

std::string adapterList(const std::vector<transport::HostAdapter>& adapters)
{
    std::string list;
    for (const transport::HostAdapter& adapter : adapters)
        list += (list.empty() ? "" : ", ") + adapter.name + " " + transport::adapterAddress(adapter);
    return list.empty() ? "none" : list;
}

QString rowText(const std::string& name, const std::string& address)
{
    return QString::fromStdString(name + "  " + address);
}
} // namespace

AdapterChoice::AdapterChoice(Views views, std::function<void(const std::string& address)> useAddress)
    : m_views(views), m_useAddress(std::move(useAddress))
{
    QObject::connect(m_views.adapterBox, &platform::RefreshingComboBox::aboutToShowPopup, m_views.adapterBox,
                     [this] { refresh(); });
}

std::string AdapterChoice::startAddress(const std::optional<std::string>& requested)
{
    m_adapters = readAdapters();
    if (requested) {
        if (const transport::HostAdapter* adapter = transport::findHostAdapter(m_adapters, *requested)) {
            use(*adapter, transport::requestedAdapterAddress(*adapter, *requested));
            refresh();
            return m_address;
        }
        std::fprintf(stderr, "ziredozo-doreza-vivuduv: no adapter \"%s\", using the default; the adapters are: %s\n",
                     requested->c_str(), adapterList(m_adapters).c_str());
    } else if (const QString remembered = platform::openProgramSettings()->value(kSettingsKey).toString();
               !remembered.isEmpty()) {
        if (const transport::HostAdapter* adapter = transport::findHostAdapter(m_adapters, remembered.toStdString());
            adapter && adapter->name == remembered.toStdString()) {
            use(*adapter, transport::adapterAddress(*adapter));
            refresh();
            return m_address;
        }
        m_views.noticeLabel->setText(
            QStringLiteral("The network adapter \"%1\" chosen before is not there: the default adapter is used.")
                .arg(remembered));
    }
    if (const transport::HostAdapter* adapter = transport::defaultHostAdapter(m_adapters))
        use(*adapter, transport::adapterAddress(*adapter));
    refresh();
    return m_address;
}

void AdapterChoice::refresh()
{
    m_adapters = readAdapters();
    platform::RefreshingComboBox* box = m_views.adapterBox;
    box->clear();
    for (const transport::HostAdapter& adapter : m_adapters) {
        // Only adapters with an IPv4 address can reach the modules; the one in use
        // stays listed so the list shows what is in use.
        if (!adapter.ipv4.empty() || adapter.name == m_name)
            box->addItem(rowText(adapter.name, adapter.name == m_name ? m_address : transport::adapterAddress(adapter)),
                         QString::fromStdString(adapter.name));
    }
    box->setCurrentIndex(box->findData(QString::fromStdString(m_name)));
}

void AdapterChoice::choose(int row)
{
    const std::string name = m_views.adapterBox->itemData(row).toString().toStdString();
    const transport::HostAdapter* adapter = transport::findHostAdapter(m_adapters, name);
    if (!adapter || adapter->name != name)
        return;
    use(*adapter, transport::adapterAddress(*adapter));
    m_views.noticeLabel->clear();
    m_useAddress(m_address); // a failed bind is thrown: nothing is remembered
    platform::openProgramSettings()->setValue(kSettingsKey, QString::fromStdString(m_name));
}

void AdapterChoice::use(const transport::HostAdapter& adapter, const std::string& address)
{
    m_name = adapter.name;
    m_address = address;
}

} // namespace app
