/*
 * Prints the host's adapters that have an IPv4 address, as a JSON array with --json, else as text
 * lines. One pass builds both forms, and the last step writes the one asked for.
 */
#include "cli/AdapterPick.h"
#include "cli/Arguments.h"
#include "cli/Subcommands.h"
#include "formats/Json.h"

#include <cstdio>

namespace cli
{

using formats::jsonArray;
using formats::jsonInlineArray;
using formats::JsonObject;
using formats::jsonString;

int runAdapters(const Arguments& arguments)
{
    const std::vector<transport::HostAdapter> adapters = readAdapters();
    const transport::HostAdapter* defaultAdapter = transport::defaultHostAdapter(adapters);
    // Without a default adapter this stays empty, so no adapter that has a name is marked.
    const std::string defaultName = defaultAdapter ? defaultAdapter->name : "";
    std::vector<std::string> objects;
    std::string table;
    for (const transport::HostAdapter& adapter : adapters) {
        if (adapter.ipv4.empty())
            continue; // no address, no module reached through it
        const bool isDefault = adapter.name == defaultName;
        std::vector<std::string> addresses;
        std::string addressText;
        for (const std::string& address : adapter.ipv4) {
            addresses.push_back(jsonString(address));
            addressText += (addressText.empty() ? "" : " ") + address;
        }
        objects.push_back(JsonObject()
                              .add("name", adapter.name)
                              .add("address", transport::adapterAddress(adapter))
                              .addJson("addresses", jsonInlineArray(addresses))
                              .add("default", isDefault)
                              .text());
        table += std::string(isDefault ? "* " : "  ") + adapter.name + "  " + addressText + "\n";
    }
    // The temporary JSON string lives until fputs returns, so its c_str() stays valid.
    std::fputs(arguments.has("--json") ? (jsonArray(objects) + "\n").c_str() : table.c_str(), stdout);
    return 0;
}

} // namespace cli
