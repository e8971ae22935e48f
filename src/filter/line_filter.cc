// The one pass over the download file that drops old entries and entries for missing files.
#include "filter/line_filter.h"

#include <array>
#include <optional>
#include <string>

#include "filelist/sorted_name_file.h"
#include "platform/fatal.h"
#include "platform/line_reader.h"
#include "platform/text_fields.h"
#include "platform/text_writer.h"

namespace siftlist {
namespace {

constexpr std::size_t kDateField = 3;
constexpr std::size_t kFileNameField = 5;

[[noreturn]] void failOpen(DosFiles& files, std::string_view name) {
  fatalExit(files.host(), Stream::kErr,
            "\n ERROR: Could not open file: " + std::string(name) + "\n", kStatusCannotOpen);
}

}  // namespace

bool isTooOld(std::string_view dateField, const CutoffDate& cutoff) {
  std::array<std::string_view, 3> parts;
  if (divideFields(dateField, '-', parts.data(), parts.size()) < parts.size())
    return false;
  std::int16_t month = readDecimal(parts[0]);
  std::int16_t day = readDecimal(parts[1]);
  std::int16_t year = wrap16(readDecimal(parts[2]) - 1900);
  if (year != cutoff.year)
    return year < cutoff.year;
  if (month != cutoff.month)
    return month < cutoff.month;
  return day < cutoff.day;
}

void filterDownloadFile(DosFiles& files, const RunOptions& options, const CutoffDate& cutoff,
                        std::string_view listFileName, std::string_view downloadFileName,
                        std::string_view outputFileName, const FileNameTable* table,
                        std::uint32_t nameCount) {
  Host& host = files.host();
  std::unique_ptr<ByteSource> input;
  if (files.openRead(downloadFileName, input) != IoStatus::kOk)
    failOpen(files, downloadFileName);
  std::unique_ptr<ByteSink> sink;
  if (files.createWrite(outputFileName, sink) != IoStatus::kOk)
    failOpen(files, outputFileName);
  TextWriter output(std::move(sink));
  std::optional<SortedNameFile> sortedList;
  if (!options.quickMode && options.existenceScan) {
    std::unique_ptr<ByteSource> list;
    if (files.openRead(listFileName, list) != IoStatus::kOk) {
      (void)output.finish(false);  // The empty output stays behind; the run ends here.
      failOpen(files, listFileName);
    }
    sortedList.emplace(files, listFileName, std::move(list), nameCount);
  }
  host.write(Stream::kOut, "Filtering: " + std::string(downloadFileName) + "\n");

  std::uint32_t linesProcessed = 0;
  std::uint32_t filesMissing = 0;
  std::uint32_t deletedByAge = 0;
  // Lines are read whole, however long: a line is counted, tested and written once.
  LineReader reader(*input, LineReader::kWholeLines);
  std::string_view line;
  std::array<std::string_view, kFileNameField> fields;
  while (reader.next(line)) {
    ++linesProcessed;
    std::size_t count = divideFields(line, ',', fields.data(), fields.size());
    // A test whose field the line lacks cannot judge it, and the line is kept by it.
    if (options.dateFilter && count >= kDateField && isTooOld(fields[kDateField - 1], cutoff)) {
      ++deletedByAge;
      continue;
    }
    if (options.existenceScan && count >= kFileNameField) {
      std::string_view name = fields[kFileNameField - 1];
      bool present = options.quickMode ? table->contains(name, nameCount)
                                       : sortedList->contains(name);
      if (!present) {
        ++filesMissing;
        continue;
      }
    }
    output.writeLine(line);
  }
  // An input cut short by a read error must never take the download file's place.
  if (reader.failed())
    fatalExit(host, Stream::kErr,
              "\n ERROR: Could not read file: " + std::string(downloadFileName) + "\n",
              kStatusCannotOpen);

  std::string report = "\nTotal lines processed:    " + std::to_string(linesProcessed) + "\n";
  if (options.existenceScan)
    report += "Files no longer on board: " + std::to_string(filesMissing) + "\n";
  if (options.dateFilter)
    report += "Entries deleted by age:   " + std::to_string(deletedByAge) + "\n";
  report += "Entries Remaining:        " +
            std::to_string(linesProcessed - filesMissing - deletedByAge) + "\n";
  host.write(Stream::kOut, report);

  // The output is synced before it may replace the download file.
  if (!output.finish(true))
    fatalExit(host, Stream::kErr,
              "\n ERROR: Could not write file: " + std::string(outputFileName) + "\n",
              kStatusCannotOpen);
}

}  // namespace siftlist
