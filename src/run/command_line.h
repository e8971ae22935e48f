// Reads the command line into the run's options and age cutoff.
#ifndef SIFTLIST_RUN_COMMAND_LINE_H_
#define SIFTLIST_RUN_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"
#include "dos/failure.h"
#include "run/run_options.h"

namespace siftlist {

/// The usage text printed after an invalid argument.
extern const std::string_view kUsageText;

/// Answers --help or --version when any argument is one of them (the first of them wins):
/// the answer is what ends the run, on standard output with status 0, before anything else
/// is read or done (no banner). Succeeds when there is neither.
Outcome<> answerInformationOption(const std::vector<std::string>& arguments);

/// Reads the arguments (the program name first) into `options` and `cutoff`; once all are
/// accepted, maps the drives of the DOSBox configuration that SIFTLIST_DOSBOX_CONF names
/// (DosFiles::mapEmulatorDrives), and with -l locates the path list file. Fails at the
/// first invalid argument (253, with the usage text), when the configuration cannot be
/// read (255) or when the path list file is not found (255).
Outcome<> readCommandLine(DosFiles& files, const std::vector<std::string>& arguments,
                          RunOptions& options, CutoffDate& cutoff);

}  // namespace siftlist

#endif  // SIFTLIST_RUN_COMMAND_LINE_H_
