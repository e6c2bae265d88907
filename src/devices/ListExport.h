#pragma once

#include "discovery/Answer.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace devices
{

// Where a list is written, and how.
struct ExportPath {
    enum class Format { Csv, Json };
    QString path; // empty when the user chose none
    Format format = Format::Csv;
};
using ExportPathChooser = std::function<ExportPath()>;

// The file a name typed under a filter stands for: a name ending in ".csv" or
// ".json" is written as that, any other gets the filter's format and extension.
ExportPath exportPath(const QString& chosen, const QString& filter);
// Asks the user for the file in a save dialog offering CSV and JSON.
ExportPathChooser chooseExportPath(QWidget* owner);

// Writes the answers as zdv search prints them (discovery::searchCsv or
// searchJson), whole or not at all, as a run's report is written
// (update::ReportFile: a link planted by another user is not followed). Throws
// update::ReportFileError naming the path.
void writeList(const std::vector<discovery::Answer>& answers, const ExportPath& path);

} // namespace devices
