/*
 * Asks for a file name, settles the format from its extension or else from the chosen filter, and
 * writes the answers there as JSON or CSV.
 */
#include "devices/ListExport.h"

#include "discovery/AnswerFormats.h"
#include "update/ReportFile.h"

#include <QFileDialog>

namespace devices
{

namespace
{
const QString kCsvFilter = QStringLiteral("CSV (*.csv)");
const QString kJsonFilter = QStringLiteral("JSON (*.json)");
} // namespace

ExportPath exportPath(const QString& chosen, const QString& filter)
{
    // A cancelled dialog gives an empty name; it must stay empty and not become ".csv" below.
    if (chosen.isEmpty())
        return {};
    if (chosen.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        return {chosen, ExportPath::Format::Json};
    if (chosen.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        return {chosen, ExportPath::Format::Csv};
    // Under the CSV filter "list.txt" becomes "list.txt.csv": an unknown extension is kept, not
    // replaced.
    return filter == kJsonFilter ? ExportPath{chosen + QStringLiteral(".json"), ExportPath::Format::Json}
                                 : ExportPath{chosen + QStringLiteral(".csv"), ExportPath::Format::Csv};
}

// The dialog opens when the returned function is called, so owner must still exist then.
ExportPathChooser chooseExportPath(QWidget* owner)
{
    return [owner] {
        QString filter = kCsvFilter;
        const QString chosen =
            QFileDialog::getSaveFileName(owner, QStringLiteral("Export List"), QStringLiteral("modules.csv"),
                                         kCsvFilter + QStringLiteral(";;") + kJsonFilter, &filter);
        return exportPath(chosen, filter);
    };
}

void writeList(const std::vector<discovery::Answer>& answers, const ExportPath& path)
{
    update::ReportFile file(path.path.toStdString());
    file.write(path.format == ExportPath::Format::Json ? discovery::searchJson(answers)
                                                       : discovery::searchCsv(answers));
}

} // namespace devices
