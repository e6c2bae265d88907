#include "AdapterChoice.h"

#include "ProgramSettings.h"
#include "RefreshingComboBox.h"

#include <QLabel>

#include <cstdio>

namespace
{
const QString kSettingsKey = QStringLiteral("network/adapter");

std::vector<HostAdapter> readAdapters()
{
    return listHostAdapters().value_or(std::vector<HostAdapter>{});
}

std::string adapterList(const std::vector<HostAdapter>& adapters)
{
    std::string list;
    for (const HostAdapter& adapter : adapters)
        list += (list.empty() ? "" : ", ") + adapter.name + " " + adapterAddress(adapter);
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
    QObject::connect(m_views.adapterBox, &RefreshingComboBox::aboutToShowPopup, m_views.adapterBox,
                     [this] { refresh(); });
}

std::string AdapterChoice::startAddress(const std::optional<std::string>& requested)
{
    m_adapters = readAdapters();
    if (requested) {
        if (const HostAdapter* adapter = findHostAdapter(m_adapters, *requested)) {
            use(*adapter, requestedAdapterAddress(*adapter, *requested));
            refresh();
            return m_address;
        }
        std::fprintf(stderr, "ziredozo-doreza-vivuduv: no adapter \"%s\", using the first; the adapters are: %s\n",
                     requested->c_str(), adapterList(m_adapters).c_str());
    } else if (const QString remembered = openProgramSettings()->value(kSettingsKey).toString();
               !remembered.isEmpty()) {
        if (const HostAdapter* adapter = findHostAdapter(m_adapters, remembered.toStdString());
            adapter && adapter->name == remembered.toStdString()) {
            use(*adapter, adapterAddress(*adapter));
            refresh();
            return m_address;
        }
        m_views.noticeLabel->setText(
            QStringLiteral("The network adapter \"%1\" chosen before is not there: the first adapter is used.")
                .arg(remembered));
    }
    if (!m_adapters.empty())
        use(m_adapters.front(), firstAdapterAddress(m_adapters));
    refresh();
    return m_address;
}

void AdapterChoice::refresh()
{
    m_adapters = readAdapters();
    RefreshingComboBox* box = m_views.adapterBox;
    box->clear();
    for (const HostAdapter& adapter : m_adapters) {
        // Only adapters with an IPv4 address can reach the modules; the one in use
        // stays listed so the list shows what is in use.
        if (!adapter.ipv4.empty() || adapter.name == m_name)
            box->addItem(rowText(adapter.name, adapter.name == m_name ? m_address : adapterAddress(adapter)),
                         QString::fromStdString(adapter.name));
    }
    box->setCurrentIndex(box->findData(QString::fromStdString(m_name)));
}

void AdapterChoice::choose(int row)
{
    const std::string name = m_views.adapterBox->itemData(row).toString().toStdString();
    const HostAdapter* adapter = findHostAdapter(m_adapters, name);
    if (!adapter || adapter->name != name)
        return;
    use(*adapter, adapterAddress(*adapter));
    m_views.noticeLabel->clear();
    m_useAddress(m_address); // a failed bind is thrown: nothing is remembered
    openProgramSettings()->setValue(kSettingsKey, QString::fromStdString(m_name));
}

void AdapterChoice::use(const HostAdapter& adapter, const std::string& address)
{
    m_name = adapter.name;
    m_address = address;
}
