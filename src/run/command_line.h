// Reads the command line into the run's options and age cutoff.
#ifndef SIFTLIST_RUN_COMMAND_LINE_H_
#define SIFTLIST_RUN_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "run/run_options.h"

namespace siftlist {

/// The usage text printed after an invalid argument.
extern const std::string_view kUsageText;

/// Reads the arguments (the program name first) into `options` and `cutoff`, and with -l
/// locates the path list file. Ends the run at the first invalid argument (253, with the
/// usage text) or when the path list file is not found (255).
void readCommandLine(DosFiles& files, const std::vector<std::string>& arguments,
                     RunOptions& options, CutoffDate& cutoff);

}  // namespace siftlist

#endif  // SIFTLIST_RUN_COMMAND_LINE_H_
