// The pass over the download file that drops old entries and entries for missing files,
// keeping every entry that the board appends while it runs.
#include "filter/download_filter.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/fatal.h"
#include "platform/text_fields.h"
#include "platform/text_writer.h"

namespace siftlist {
namespace {

constexpr std::size_t kDateField = 3;
constexpr std::size_t kFileNameField = 5;

// The fields of an entry up to the `most`-th, as divideFields gives them at commas, found
// eight bytes at a time: an entry is read for its third and fifth fields only, and a call
// per comma would cost more than the test itself.
std::size_t entryFields(std::string_view line, std::string_view* fields, std::size_t most) {
  if constexpr (std::endian::native != std::endian::little)
    return divideFields(line, ',', fields, most);
  const char* text = line.data();
  std::size_t size = line.size();
  std::size_t count = 0;
  std::size_t start = 0;
  // A comma closes the field begun after the one before; two commas in a row make none.
  auto close = [&](std::size_t comma) {
    if (comma > start)
      fields[count++] = std::string_view(text + start, comma - start);
    start = comma + 1;
  };
  constexpr std::uint64_t kCommas = 0x2C2C2C2C2C2C2C2Cull;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  std::size_t at = 0;
  for (; at + 8 <= size && count < most; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text + at, sizeof word);
    std::uint64_t x = word ^ kCommas;
    // The top bit of each byte that was a comma, and of no other byte.
    std::uint64_t commas = ~(((x & kLow7) + kLow7) | x | kLow7);
    while (commas != 0 && count < most) {
      close(at + static_cast<std::size_t>(std::countr_zero(commas)) / 8);
      commas &= commas - 1;
    }
  }
  for (; at < size && count < most; ++at) {
    if (text[at] == ',')
      close(at);
  }
  if (count < most && start < size)
    fields[count++] = std::string_view(text + start, size - start);
  return count;
}

// The usual date field, MM-DD-YYYY of digits, read without dividing it: what the general
// reading gives for that shape. False for any other shape.
bool readPlainDate(std::string_view field, int& month, int& day, int& year) {
  if (field.size() != 10 || field[2] != '-' || field[5] != '-')
    return false;
  int digits[8];
  constexpr std::size_t kDigitAt[8] = {0, 1, 3, 4, 6, 7, 8, 9};
  for (std::size_t i = 0; i < 8; ++i) {
    unsigned digit = static_cast<unsigned char>(field[kDigitAt[i]]) - unsigned{'0'};
    if (digit > 9)
      return false;
    digits[i] = static_cast<int>(digit);
  }
  month = digits[0] * 10 + digits[1];
  day = digits[2] * 10 + digits[3];
  year = digits[4] * 1000 + digits[5] * 100 + digits[6] * 10 + digits[7] - 1900;
  return true;
}

// A dry run prints its dropped entries in pieces of about this size: one write per entry
// would cost a system call each on a board that drops thousands.
constexpr std::size_t kDroppedPieceBytes = std::size_t{64} * 1024;

[[noreturn]] void failOpen(DosFiles& files, std::string_view name) {
  failRefused(files.host(), "\n ERROR: Could not open file: " + std::string(name) + "\n",
              kStatusCannotOpen);
}

}  // namespace

bool isTooOld(std::string_view dateField, const CutoffDate& cutoff) {
  int plainMonth = 0;
  int plainDay = 0;
  int plainYear = 0;
  // Every value of the plain shape fits 16 bits as it stands: years 0000 to 9999 are
  // -1900 to 8099 since 1900.
  if (readPlainDate(dateField, plainMonth, plainDay, plainYear)) {
    if (plainYear != cutoff.year)
      return plainYear < cutoff.year;
    if (plainMonth != cutoff.month)
      return plainMonth < cutoff.month;
    return plainDay < cutoff.day;
  }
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

DownloadFilter::DownloadFilter(DosFiles& files, const FilterSettings& settings, NameLookup* names)
    : files_(files),
      host_(files.host()),
      settings_(settings),
      names_(names),
      // Only the fields that an active test reads are looked for.
      wantedFields_(settings.existenceScan ? kFileNameField
                    : settings.dateFilter  ? kDateField
                                           : 0) {}

const char* DownloadFilter::dropReason(std::string_view line) {
  ++linesProcessed_;
  std::array<std::string_view, kFileNameField> fields;
  std::size_t count = entryFields(line, fields.data(), wantedFields_);
  // A test whose field the line lacks cannot judge it, and the line is kept by it.
  if (settings_.dateFilter && count >= kDateField &&
      isTooOld(fields[kDateField - 1], settings_.cutoff)) {
    ++deletedByAge_;
    return "old: ";
  }
  if (settings_.existenceScan && !keepMissing_ && count >= kFileNameField &&
      !names_->contains(fields[kFileNameField - 1])) {
    ++filesMissing_;
    return "gone: ";
  }
  return nullptr;
}

bool DownloadFilter::keeps(std::string_view line) {
  const char* why = dropReason(line);
  if (why == nullptr)
    return true;
  showDropped(why, line);
  return false;
}

void DownloadFilter::showDropped(std::string_view why, std::string_view line, bool ends) {
  if (!settings_.dryRun)
    return;
  dropped_.append(why);
  dropped_.append(line);
  if (ends)
    dropped_.push_back('\n');
  if (dropped_.size() >= kDroppedPieceBytes) {
    host_.write(Stream::kOut, dropped_);
    dropped_.clear();
  }
}

template <typename Keep>
void DownloadFilter::takeLines(Keep&& keep, std::string_view name) {
  std::string_view line;
  for (;;) {
    if (reader_->inLongLine()) {
      bool ended = false;
      if (!reader_->nextPiece(line, ended))
        break;
      passPiece(keep, line, ended);
      continue;
    }
    if (!reader_->next(line))
      break;
    if (reader_->inLongLine()) {
      beginLongLine(keep, line);
      continue;
    }
    if (keeps(line))
      keep(line, true);
  }
  // An input cut short by a read error must never take the download file's place.
  if (reader_->failed())
    failRead(name);
}

template <typename Keep>
void DownloadFilter::beginLongLine(Keep&& keep, std::string_view head) {
  // Only the fields that end within the head are read; the line is judged by them, and what
  // follows goes where the head went, piece by piece, never held whole.
  const char* why = dropReason(head.substr(0, head.rfind(',') + 1));
  if (why == nullptr) {
    longLine_ = LongLine::kKept;
    keep(head, false);
  } else if (settings_.dryRun) {
    longLine_ = LongLine::kShown;
    showDropped(why, head, false);
  } else {
    longLine_ = LongLine::kDropped;
  }
}

template <typename Keep>
void DownloadFilter::passPiece(Keep&& keep, std::string_view piece, bool ends) {
  if (longLine_ == LongLine::kKept)
    keep(piece, ends);
  else if (longLine_ == LongLine::kShown)
    showDropped("", piece, ends);
}

template <typename Keep>
void DownloadFilter::takeLastLine(Keep&& keep) {
  bool piece = reader_->inLongLine();
  std::string_view last;
  if (!reader_->takePending(last))
    return;
  if (piece)
    passPiece(keep, last, true);
  else if (keeps(last))
    keep(last, true);
}

void DownloadFilter::failRead(std::string_view name) {
  // The file was opened as the download file; once replaced it is the backup, and the
  // operator is told of it by the name it now has.
  std::optional<HostRefusal> refusal = host_.lastRefusal();
  if (refusal) {
    if (std::optional<HostPath> path = files_.hostPath(name))
      refusal->path = *path;
  }
  host_.noteRefusal(std::move(refusal));
  failUnreadableFile(host_, name);
}

template <typename Keep>
bool DownloadFilter::quietMoment(Keep&& keep, std::string_view name, int holdMilliseconds) {
  switch (input_->holdOutWriters()) {
    case LockResult::kLocked: {
      // Nobody can add to the file now: what is read is whole, a last line without its line
      // end too, however a write was cut by the read before.
      if (holdMilliseconds > 0)
        host_.sleepMilliseconds(holdMilliseconds);
      takeLines(keep, name);
      bool waiting = input_->writerWaiting();
      input_->admitWriters();
      return !waiting;
    }
    case LockResult::kBusy:
      return false;
    case LockResult::kUnsupported:
      break;
  }
  // The host can only tell of the moment itself: a writer may have finished a write between
  // the last read and that moment, or begun one since. Only a file that gained nothing across
  // it is as its writers left it.
  std::uint64_t before = reader_->bytesRead();
  WriterState told = input_->writers();
  toldByStillness_ = told == WriterState::kUnknown;
  if (judgeWriters(told) != WriterState::kNone)
    return false;
  takeLines(keep, name);
  return reader_->bytesRead() == before;
}

WriterState DownloadFilter::judgeWriters(WriterState told) {
  if (told != WriterState::kUnknown)
    return told;
  // Where the host cannot tell, a file whose size and modification time have not changed
  // for a while has no writer at work. A file last changed long ago has been still since.
  FileInfo info = input_->describe();
  std::int64_t now = host_.preciseNow();
  if (info.size != stillSize_ || info.modified != stillModified_) {
    stillSize_ = info.size;
    stillModified_ = info.modified;
    stillSince_ = now;
  }
  std::int64_t since = info.modified <= now && info.modified < stillSince_ ? info.modified
                                                                           : stillSince_;
  stillFor_ = now - since;
  return stillFor_ >= kStillNanoseconds ? WriterState::kNone : WriterState::kWriting;
}

bool DownloadFilter::lastLineSettled() const {
  // A short stillness cannot tell a node that paused in the middle of an entry from one that
  // is done: an unfinished last line waits for its line end, or for the file to have been
  // still for the whole wait for writers.
  return !toldByStillness_ || !reader_->hasPending() || stillFor_ >= kWriterWaitNanoseconds;
}

void DownloadFilter::filter(std::string_view downloadFileName, std::string_view outputFileName) {
  if (files_.openRead(downloadFileName, input_) != IoStatus::kOk)
    failOpen(files_, downloadFileName);
  // Its backup and its replacement are made beside it: only the board's own users may
  // change what is there.
  files_.requireOwnDirectories(downloadFileName);
  // Two runs on one download file would each put their own pruned copy in its place.
  if (files_.lock(downloadFileName, *input_) == LockResult::kBusy)
    fatalExit(host_, Stream::kErr,
              "\n ERROR: File is locked: " + std::string(downloadFileName) + "\n",
              kStatusCannotOpen);
  handover_.read = input_.get();
  handover_.readInfo = input_->describe();
  handover_.readTarget = files_.fileBehind(downloadFileName).value_or(HostPath());
  // A dry run leaves the board as it is: not even a stale output file is touched.
  std::unique_ptr<ByteSink> sink;
  if (settings_.dryRun) {
    // It stops where the real run would: where this account could not create the output.
    if (!files_.mayCreate(outputFileName))
      failOpen(files_, outputFileName);
  } else if (files_.createNew(outputFileName, sink) != IoStatus::kOk) {
    failOpen(files_, outputFileName);
  }
  ByteSink* outputFile = sink.get();
  std::optional<TextWriter> output;
  if (sink) {
    handover_.written = sink->describe();
    output.emplace(host_, std::move(sink));
  }
  if (settings_.existenceScan && names_->prepare() != IoStatus::kOk) {
    if (output)
      (void)output->finish(false);  // The empty output stays behind; the run ends here.
    failOpen(files_, names_->fileName());
  }
  host_.write(Stream::kOut, "Filtering: " + std::string(downloadFileName) + "\n");

  reader_ = std::make_unique<DownloadReader>(*input_);
  auto write = [&](std::string_view line, bool ends) {
    if (output && ends)
      output->writeLine(line);
    else if (output)
      output->writeBytes(line);
  };
  // Lines are read whole, however long: a line is counted, tested and written once. A board
  // node may be appending right now: what it adds before it closes the file is taken here.
  // One that keeps the file open would go on writing into the backup.
  if (settings_.dryRun) {
    takeLines(write, downloadFileName);
  } else if (!waitForWriters(host_, [&] {
               takeLines(write, downloadFileName);
               return quietMoment(write, downloadFileName, 0) && lastLineSettled();
             })) {
    fatalExit(host_, Stream::kErr,
              "\n ERROR: File is in use: " + std::string(downloadFileName) + "\n",
              kStatusCannotOpen);
  }
  // What was read is as its writers left it at a moment when no process held the file open
  // for writing: a last line without its line end is complete. A node that opens the file
  // after that moment adds its entries after these bytes; they are carried after the
  // replacement. A dry run takes the file as it found it.
  takeLastLine(write);

  std::string report = "\nTotal lines processed:    " + std::to_string(linesProcessed_) + "\n";
  if (settings_.existenceScan)
    report += "Files no longer on board: " + std::to_string(filesMissing_) + "\n";
  if (settings_.dateFilter)
    report += "Entries deleted by age:   " + std::to_string(deletedByAge_) + "\n";
  report += "Entries Remaining:        " +
            std::to_string(linesProcessed_ - filesMissing_ - deletedByAge_) + "\n";
  host_.write(Stream::kOut, dropped_ + report);
  dropped_.clear();
  if (!output)
    return;

  // The board's programs keep the access they had to the download file. Only an owner may
  // change these, so a run by another user keeps its own and goes on.
  (void)outputFile->setAccess(handover_.readInfo.owner, handover_.readInfo.group,
                              handover_.readInfo.mode);
  // The output is synced before it may replace the download file; one cut short by a full
  // disk goes, so the disk is not left full.
  if (!output->finish(true)) {
    files_.removeWritten(outputFileName, handover_.written);
    failRefused(host_, "\n ERROR: Could not write file: " + std::string(outputFileName) + "\n",
                kStatusCannotOpen);
  }
}

bool DownloadFilter::carry(std::string_view backupName, LateEntrySink& sink) {
  if (settings_.dryRun)
    return false;
  std::string carried;
  std::size_t carriedWhole = 0;  // The bytes of `carried` that end in a line end.
  // Each run of lines taken goes to the end of the new file in one write.
  auto append = [&] {
    if (carriedWhole == 0)
      return;
    if (sink.append(std::string_view(carried).substr(0, carriedWhole)) != IoStatus::kOk)
      failRefused(host_, "\n ERROR: Could not write file: " + std::string(sink.name()) + "\n",
                  kStatusCannotOpen);
    // A long line whose end has not come yet waits for it: an entry goes in one write.
    carried.erase(0, carriedWhole);
    carriedWhole = 0;
  };
  auto keep = [&](std::string_view line, bool ends) {
    carried.append(line);
    if (ends) {
      carried.append("\r\n");
      carriedWhole = carried.size();
    }
  };
  // A node that opened the old file just before the rename may still append to it; after
  // a while the run goes on, and the backup keeps what came later.
  bool quiet = waitForWriters(host_, [&] {
    takeLines(keep, backupName);
    append();
    return quietMoment(keep, backupName, kCarryHoldMilliseconds) && lastLineSettled();
  });
  // Once no node holds the old file, none can open it again under the download file's name:
  // what it gained was read whole, a last line without its line end included. After a wait
  // that ran out, the complete lines are taken and an unfinished one stays in the backup.
  if (!quiet)
    takeLines(keep, backupName);
  if (quiet)
    takeLastLine(keep);
  append();
  // Only a lease tells that a node still has the old file open; stillness cannot.
  return !quiet && input_->writers() == WriterState::kWriting;
}

}  // namespace siftlist
