// The pass over the download file that drops old entries and entries for missing files,
// keeping every entry that the board appends while it runs.
#include "filter/download_filter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "dos/failure.h"
#include "dos/messages.h"
#include "host/text_writer.h"

namespace siftlist {
namespace {

// A dry run prints its dropped entries in pieces of about this size: one write per entry
// would cost a system call each on a board that drops thousands.
constexpr std::size_t kDroppedPieceBytes = std::size_t{64} * 1024;

// What a buffer of a run judged on a work thread is made to hold.
constexpr std::size_t kSpanBufferBytes = std::size_t{320} * 1024;

unexpected<Failure> failOpen(std::string_view name, const DosError& error) {
  return failOn(error, couldNotOpenFileMessage(name));
}

}  // namespace

DownloadFilter::DownloadFilter(DosFiles& files, const FilterSettings& settings, NameLookup* names)
    : files_(files),
      host_(files.host()),
      settings_(settings),
      names_(names),
      judge_(settings, names) {}

void DownloadFilter::addShown(std::string_view shown) {
  dropped_.append(shown);
  if (dropped_.size() >= kDroppedPieceBytes) {
    host_.write(Stream::kOut, dropped_);
    dropped_.clear();
  }
}

bool DownloadFilter::shared() const {
  return judging_ && pool_->threads() > 0 &&
         (!settings_.existenceScan || names_ == nullptr || names_->sharedSearch());
}

template <typename Write>
Outcome<> DownloadFilter::judge(Write&& write, std::string_view span, SpanKind kind) {
  if (kind == SpanKind::kLines && shared()) {
    takeJudged(write, 2 * pool_->threads());
    SharedSpan work;
    work.text = spareBuffer();
    work.text.assign(span);
    Judged room;
    (settings_.dryRun ? room.shown : room.kept) = spareBuffer();
    judging_->push([work = std::move(work), room = std::move(room), judge = judge_]() mutable {
      work.judged = judge.judge(work.text, SpanKind::kLines, std::move(room));
      return std::move(work);
    });
    return {};
  }
  // Judged here and now, in the file's order: the first lookup of the slow mode's list
  // reads its cache, which may fail, and must come where it comes in the file.
  if (judging_)
    takeJudged(write, 0);
  here_ = judge_.judge(span, kind, std::move(here_));
  // A search of the list that could not be answered ends the run before anything it judged
  // is written or shown.
  if (const Failure* failed = names_ != nullptr ? names_->searchFailure() : nullptr)
    return unexpected(*failed);
  take(write, here_);
  return {};
}

std::string DownloadFilter::spareBuffer() {
  if (spare_.empty()) {
    // Room for a whole run of the reader's and its CRs: a buffer never grows once made.
    std::string buffer;
    buffer.reserve(kSpanBufferBytes);
    return buffer;
  }
  std::string buffer = std::move(spare_.back());
  spare_.pop_back();
  buffer.clear();
  return buffer;
}

void DownloadFilter::spare(std::string& buffer) {
  // Only a buffer made for a run is kept: one kept for every buffer a run holds would
  // outnumber those taken, and memory would grow with the download file.
  if (buffer.capacity() >= kSpanBufferBytes)
    spare_.push_back(std::move(buffer));
}

template <typename Write>
void DownloadFilter::takeJudged(Write&& write, std::size_t left) {
  while (judging_->pending() > left) {
    SharedSpan judged = judging_->pop();
    take(write, judged.judged);
    spare(judged.text);
    spare(judged.judged.kept);
    spare(judged.judged.shown);
  }
}

template <typename Write>
void DownloadFilter::take(Write&& write, const Judged& judged) {
  counts_.add(judged.counts);
  write(judged);
  if (!judged.shown.empty())
    addShown(judged.shown);
}

template <typename Write>
Outcome<> DownloadFilter::takeLines(Write&& write, std::string_view name) {
  std::string_view line;
  for (;;) {
    if (judging_) {
      std::string_view span;
      if (reader_->nextSpan(span)) {
        if (Outcome<> judged = judge(write, span, SpanKind::kLines); !judged)
          return judged;
        continue;
      }
      // What comes next is taken line by line, after every run before it.
      takeJudged(write, 0);
    }
    if (reader_->inLongLine()) {
      bool ended = false;
      if (!reader_->nextPiece(line, ended))
        break;
      if (Outcome<> judged = judge(write, line, ended ? SpanKind::kLastPiece : SpanKind::kPiece);
          !judged)
        return judged;
      continue;
    }
    if (!reader_->next(line))
      break;
    if (Outcome<> judged =
            judge(write, line, reader_->inLongLine() ? SpanKind::kLongHead : SpanKind::kLine);
        !judged)
      return judged;
  }
  // An input cut short by a read error must never take the download file's place.
  if (reader_->failed())
    return failRead(name, reader_->failure());
  return {};
}

template <typename Write>
Outcome<> DownloadFilter::takeLastLine(Write&& write) {
  bool piece = reader_->inLongLine();
  std::string_view last;
  if (reader_->takePending(last))
    return judge(write, last, piece ? SpanKind::kLastPiece : SpanKind::kLine);
  return {};
}

unexpected<Failure> DownloadFilter::failRead(std::string_view name, const IoError& error) {
  // The file was opened as the download file; once replaced it is the backup, and the
  // operator is told of it by the name it now has.
  std::optional<HostRefusal> refusal = error.refusal;
  if (refusal) {
    if (DosResult<HostPath> path = files_.hostPath(name))
      refusal->path = *path;
  }
  return failUnreadableFile(name, std::move(refusal));
}

std::string DownloadFilter::countsReport() const {
  std::uint32_t linesProcessed = counts_.linesProcessed;
  std::uint32_t filesMissing = counts_.filesMissing;
  std::uint32_t deletedByAge = counts_.deletedByAge;
  std::string report = "\nTotal lines processed:    " + std::to_string(linesProcessed) + "\n";
  if (settings_.existenceScan)
    report += "Files no longer on board: " + std::to_string(filesMissing) + "\n";
  if (settings_.dateFilter)
    report += "Entries deleted by age:   " + std::to_string(deletedByAge) + "\n";
  report += "Entries Remaining:        " +
            std::to_string(linesProcessed - filesMissing - deletedByAge) + "\n";
  return report;
}

Outcome<> DownloadFilter::open(std::string_view downloadFileName) {
  Outcome<OpenedBoardFile> opened = files_.openBoardFile(downloadFileName);
  if (!opened)
    return unexpected(std::move(opened).error());
  input_ = std::move(opened->source);
  // Two runs on one download file would each put their own pruned copy in its place.
  Outcome<LockResult> locked = files_.lock(opened->file, *input_);
  if (!locked)
    return unexpected(std::move(locked).error());
  if (*locked == LockResult::kBusy)
    return fail(fileLockedMessage(downloadFileName), kStatusCannotOpen);
  handover_.read = input_.get();
  handover_.board = std::move(opened->file);
  return {};
}

Outcome<> DownloadFilter::filter(std::string_view downloadFileName,
                                 std::string_view outputFileName) {
  if (!input_) {
    if (Outcome<> opened = open(downloadFileName); !opened)
      return opened;
  }
  // A dry run leaves the board as it is: not even a stale output file is touched.
  std::unique_ptr<ByteSink> sink;
  if (settings_.dryRun) {
    // It stops where the real run would: where this account could not create the output.
    if (DosResult<> may = files_.mayCreate(outputFileName); !may)
      return failOpen(outputFileName, may.error());
  } else if (DosResult<std::unique_ptr<ByteSink>> created = files_.createNew(outputFileName);
             !created) {
    return failOpen(outputFileName, created.error());
  } else {
    sink = std::move(*created);
  }
  ByteSink* outputFile = sink.get();
  std::optional<TextWriter> output;
  if (sink) {
    handover_.written = sink->describe();
    // A pass that fails leaves the output as the blocks written before the failure left it.
    output.emplace(std::move(sink), TextWriter::Unfinished::kDrop);
  }
  if (settings_.existenceScan) {
    // The empty output stays behind, closed as the writer goes; the run ends here.
    if (DosResult<> prepared = names_->prepare(); !prepared)
      return failOpen(names_->fileName(), prepared.error());
  }
  host_.write(Stream::kOut, "Filtering: " + std::string(downloadFileName) + "\n");

  reader_ = std::make_unique<DownloadReader>(*input_);
  watch_.emplace(host_, *input_, *reader_);
  // The file's lines are judged on the host's work threads, where it gives any, run by run;
  // their results are taken in the file's order.
  pool_ = std::make_unique<WorkPool>(host_.workThreads());
  judging_ = std::make_unique<InOrder<SharedSpan>>(*pool_);
  auto write = [&](const Judged& judged) {
    if (output)
      output->writeBytes(judged.kept);
  };
  // Lines are read whole, however long: a line is counted, tested and written once. A board
  // node may be appending right now: what it adds before it closes the file is taken here.
  // One that keeps the file open would go on writing into the backup.
  // A read that fails ends the pass: nothing more is read, and the wait ends with it.
  Outcome<> taken;
  auto takeAll = [&] {
    if (taken)
      taken = takeLines(write, downloadFileName);
  };
  if (settings_.dryRun) {
    takeAll();
  } else {
    bool quiet = waitForWriters(host_, [&] {
      takeAll();
      return !taken || watch_->quietMoment(takeAll, 0) || !taken;
    });
    if (taken && !quiet)
      return fail(fileInUseMessage(downloadFileName), kStatusCannotOpen);
  }
  if (!taken)
    return taken;
  // What was read is as its writers left it at a moment when no process held the file open
  // for writing: a last line without its line end is complete. A node that opens the file
  // after that moment adds its entries after these bytes; they are carried after the
  // replacement. A dry run takes the file as it found it.
  if (Outcome<> last = takeLastLine(write); !last)
    return last;
  judging_.reset();
  pool_.reset();

  host_.write(Stream::kOut, dropped_ + countsReport());
  dropped_.clear();
  if (!output)
    return {};

  // The board's programs keep the access they had to the download file. Only an owner may
  // change these, so a run by another user keeps its own and goes on.
  const FileInfo& read = handover_.board.identity;
  (void)outputFile->setAccess(read.owner, read.group, read.mode);
  // The output is synced before it may replace the download file; one cut short by a full
  // disk goes, so the disk is not left full.
  if (IoResult<> complete = output->finish(true); !complete) {
    files_.removeWritten(outputFileName, handover_.written);
    return failUnwritableFile(outputFileName, std::move(complete).error().refusal);
  }
  return {};
}

Outcome<bool> DownloadFilter::carry(std::string_view backupName, LateEntrySink& sink) {
  if (settings_.dryRun)
    return false;
  std::string carried;
  std::size_t carriedWhole = 0;  // The bytes of `carried` that end in a line end.
  auto keep = [&](const Judged& judged) {
    carried.append(judged.kept);
    if (!judged.lineOpen)
      carriedWhole = carried.size();
  };
  // A read or an append that fails ends the carrying: nothing more is read or written.
  Outcome<> going;
  auto take = [&] {
    if (going)
      going = takeLines(keep, backupName);
  };
  // Each run of lines taken goes to the end of the new file in one write.
  auto append = [&] {
    if (!going || carriedWhole == 0)
      return;
    if (DosResult<> appended = sink.append(std::string_view(carried).substr(0, carriedWhole));
        !appended) {
      going = failOn(appended.error(), couldNotWriteFileMessage(sink.name()));
      return;
    }
    // A long line whose end has not come yet waits for it: an entry goes in one write.
    carried.erase(0, carriedWhole);
    carriedWhole = 0;
  };
  // A node that opened the old file just before the rename may still append to it; after
  // a while the run goes on, and the backup keeps what came later.
  bool quiet = waitForWriters(host_, [&] {
    take();
    append();
    return !going || watch_->quietMoment(take, kCarryHoldMilliseconds) || !going;
  });
  // Once no node holds the old file, none can open it again under the download file's name:
  // what it gained was read whole, a last line without its line end included. After a wait
  // that ran out, the complete lines are taken and an unfinished one stays in the backup.
  if (!quiet)
    take();
  if (quiet && going)
    going = takeLastLine(keep);
  append();
  if (!going)
    return unexpected(std::move(going).error());
  // Only a lease tells that a node still has the old file open; stillness cannot.
  return !quiet && watch_->writerHoldsIt();
}

}  // namespace siftlist
