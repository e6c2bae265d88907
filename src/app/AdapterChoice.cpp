/*
 * Keeps track of which network adapter the program uses, as a name and an address, and shows that
 * choice in a combo box. At start the choice comes from the requested adapter, else from the
 * remembered setting, else from the default adapter. A later pick in the box replaces it, is
 * applied through the callback and is then written to the settings. The search code asks here for
 * the adapters to search on, which is one entry or, when all are chosen, every adapter found at
 * that moment.
 */
#include "app/AdapterChoice.h"

#include "discovery/SearchAdapters.h"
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
    // A failed listing is treated like a host without adapters, so callers handle just the empty
    // list.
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

bool meansAll(const std::string& name)
{
    return name == discovery::kAllAdapters;
}
} // namespace

AdapterChoice::AdapterChoice(Views views, std::function<void()> useChoice)
    : m_views(views), m_useChoice(std::move(useChoice))
{
    // The box is the context object, so the connection ends with the box, not with this object,
    // which must therefore outlive any opening of the popup.
    QObject::connect(m_views.adapterBox, &platform::RefreshingComboBox::aboutToShowPopup, m_views.adapterBox,
                     [this] { refresh(); });
}

// Neither runs the callback nor writes the setting, so a requested adapter holds for this run and
// leaves the remembered one as it was.
void AdapterChoice::start(const std::optional<std::string>& requested)
{
    m_adapters = readAdapters();
    if (requested && meansAll(*requested)) {
        useAll();
        refresh();
        return;
    }
    if (requested) {
        if (const transport::HostAdapter* adapter = transport::findHostAdapter(m_adapters, *requested)) {
            use(*adapter, transport::requestedAdapterAddress(*adapter, *requested));
            refresh();
            return;
        }
        // A request that matches nothing goes on to the default adapter; the remembered one is not
        // tried.
        std::fprintf(stderr, "ziredozo-doreza-vivuduv: no adapter \"%s\", using the default; the adapters are: %s\n",
                     requested->c_str(), adapterList(m_adapters).c_str());
    } else if (const QString remembered = platform::openProgramSettings()->value(kSettingsKey).toString();
               !remembered.isEmpty()) {
        if (meansAll(remembered.toStdString())) {
            useAll();
            refresh();
            return;
        }
        // The lookup's result counts only if its name equals the remembered text exactly.
        if (const transport::HostAdapter* adapter = transport::findHostAdapter(m_adapters, remembered.toStdString());
            adapter && adapter->name == remembered.toStdString()) {
            use(*adapter, transport::adapterAddress(*adapter));
            refresh();
            return;
        }
        m_views.noticeLabel->setText(
            QStringLiteral("The network adapter \"%1\" chosen before is not there: the default adapter is used.")
                .arg(remembered));
    }
    // Without a default adapter the name and address stay as they were.
    if (const transport::HostAdapter* adapter = transport::defaultHostAdapter(m_adapters))
        use(*adapter, transport::adapterAddress(*adapter));
    refresh();
}

std::vector<discovery::SearchAdapter> AdapterChoice::searchAdapters() const
{
    if (meansAll(m_name)) {
        // Listed afresh on each call, so adapters that came or went since the last refresh are
        // taken into account.
        std::vector<discovery::SearchAdapter> every = discovery::everyAdapter(readAdapters());
        if (!every.empty())
            return every;
    }
    // A host with no adapter searches on every address, from none in particular.
    return {discovery::adapterAt(m_adapters, m_address)};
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
    box->addItem(QStringLiteral("All adapters"), QString::fromLatin1(discovery::kAllAdapters));
    // findData gives -1 when the name in use has no row, which leaves the box with nothing
    // selected.
    box->setCurrentIndex(box->findData(QString::fromStdString(m_name)));
}

void AdapterChoice::choose(int row)
{
    const std::string name = m_views.adapterBox->itemData(row).toString().toStdString();
    // Looked up in the list from the last refresh, the same one the rows were built from. A row
    // without a matching name changes nothing.
    const transport::HostAdapter* adapter = transport::findHostAdapter(m_adapters, name);
    if (meansAll(name))
        useAll();
    else if (adapter && adapter->name == name)
        use(*adapter, transport::adapterAddress(*adapter));
    else
        return;
    m_views.noticeLabel->clear();
    m_useChoice(); // a failed bind is thrown: nothing is remembered
    platform::openProgramSettings()->setValue(kSettingsKey, QString::fromStdString(m_name));
}

void AdapterChoice::use(const transport::HostAdapter& adapter, const std::string& address)
{
    m_name = adapter.name;
    m_address = address;
}

void AdapterChoice::useAll()
{
    m_name = discovery::kAllAdapters;
    // An address left from an earlier single choice would otherwise be used when the search finds
    // no adapters and falls back to one entry.
    m_address.clear();
}

} // namespace app
