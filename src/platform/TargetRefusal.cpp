/*
 * Composes the refusal for a target whose key several modules share: a headline from the check,
 * then one line per sharer.
 */
#include "platform/TargetRefusal.h"

#include "platform/Latin1.h"
#include "protocol/ShownText.h"

#include <QStringList>

namespace platform
{

QString sharedTargetText(const discovery::TargetCheck& check)
{
    // A MAC key means a command was held back; any other key is worded as a page not opened.
    const QString outcome = check.key == discovery::TargetKey::Mac
                                ? QStringLiteral("a command to one reaches them all, so nothing was sent")
                                : QStringLiteral("the page could be any of theirs, so it was not opened");
    QStringList lines;
    // Both texts go into one arg call, so a "%2" inside the problem text is not taken for a
    // placeholder.
    lines << QStringLiteral("%1: %2. Give each module an address of its own, or connect one at a time:")
                 .arg(QString::fromStdString(check.problem()), outcome);
    auto shown = [](const std::string& text) { return fromWire(protocol::shownText(text)); };
    for (const discovery::Answer* sharer : check.sharers)
        lines << QStringLiteral("ID %1, IP %2, MAC %3")
                     .arg(shown(sharer->row.caption), shown(sharer->row.ip), shown(sharer->row.mac));
    return lines.join(QLatin1Char('\n'));
}

} // namespace platform
