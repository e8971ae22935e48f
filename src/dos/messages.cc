// The texts of the messages that show names.
#include "dos/messages.h"

namespace siftlist {
namespace {

// The usual shape: a blank line, " ERROR: ", what failed, the name, a line end.
std::string errorLine(std::string_view what, std::string_view name) {
  // The leading line end puts the error on a line of its own after unfinished output. `what` must
  // bring its own closing punctuation and blank: "File is locked: " with "A.LST" gives "\n ERROR:
  // File is locked: A.LST\n".
  std::string text("\n ERROR: ");
  text += what;
  text += name;
  text += '\n';
  return text;
}

}  // namespace

// Composed by hand because a list follows the name: "DL.LST" with "DL.lst" and "dl.lst" ends in
// "DL.LST: DL.lst, dl.lst\n". The names appear in the order the caller passes; nothing is sorted
// here.
std::string twoFilesAnswerMessage(std::string_view name,
                                  const std::vector<std::string>& hostNames) {
  std::string text("\n ERROR: Two files answer to ");
  text += name;
  text += ": ";
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    // The separator goes before each name but the first, so none trails; an empty list leaves just
    // ": " and the line end.
    if (i > 0)
      text += ", ";
    text += hostNames[i];
  }
  text += '\n';
  return text;
}

std::string couldNotReadFileMessage(std::string_view name) {
  return errorLine("Could not read file: ", name);
}

std::string couldNotWriteFileMessage(std::string_view name) {
  return errorLine("Could not write file: ", name);
}

std::string couldNotOpenFileMessage(std::string_view name) {
  return errorLine("Could not open file: ", name);
}

std::string couldNotReadDirectoryMessage(std::string_view entry) {
  return errorLine("Could not read directory: ", entry);
}

std::string couldNotReplaceFileMessage(std::string_view name) {
  return errorLine("Could not replace file: ", name);
}

std::string couldNotMakeBackupMessage(std::string_view backup) {
  return errorLine("Could not make backup file: ", backup);
}

std::string fileLockedMessage(std::string_view name) { return errorLine("File is locked: ", name); }

std::string fileInUseMessage(std::string_view name) { return errorLine("File is in use: ", name); }

// Does not use errorLine, which would label it " ERROR: " rather than " WARNING: ".
std::string stillOpenWarning(std::string_view backup) {
  return "\n WARNING: A process still has the old download file open; what it adds goes to " +
         std::string(backup) + "\n";
}

std::string directoryNotAvailableMessage(std::string_view entry) {
  return errorLine("Download directory not available: ", entry);
}

std::string driveNotMappedMessage(char letter, std::string_view variable) {
  // The std::string must come first: a literal plus a char would be pointer arithmetic, not text.
  // Letter 'D' gives "Drive D: is not mapped."
  return std::string("\n ERROR: Drive ") + letter + ": is not mapped. Set " +
         std::string(variable) + " to its directory.\n";
}

std::string driveNotDirectoryMessage(std::string_view variable, std::string_view value) {
  return "\n ERROR: " + std::string(variable) + " is not a directory: " + std::string(value) + "\n";
}

std::string driveIsDiskImageMessage(char letter, std::string_view file, std::string_view variable) {
  return std::string("\n ERROR: Drive ") + letter + ": is a disk image in " + std::string(file) +
         "; set " + std::string(variable) + " to a directory that holds its files.\n";
}

std::string driveMountedRelativeMessage(char letter, std::string_view file,
                                        std::string_view variable) {
  return std::string("\n ERROR: Drive ") + letter + ": is mounted from a relative path in " +
         std::string(file) + "; set " + std::string(variable) + ".\n";
}

std::string driveMountNotDirectoryMessage(char letter, std::string_view path,
                                          std::string_view file) {
  return std::string("\n ERROR: Drive ") + letter + ": is mounted from " + std::string(path) +
         " in " + std::string(file) + ", which is not a directory.\n";
}

std::string couldNotReadConfigurationMessage(std::string_view value) {
  return errorLine("Could not read SIFTLIST_DOSBOX_CONF file: ", value);
}

// The text passed ends in a blank without a colon, since the path completes the sentence.
std::string othersCanWriteMessage(std::string_view path) {
  return errorLine("Others can write to ", path);
}

std::string anotherAccountOwnsMessage(std::string_view path) {
  return errorLine("Another account owns ", path);
}

std::string onlyOwnerMessage(std::string_view path) {
  return "\n ERROR: Only the owner of " + std::string(path) +
         " or root can replace it; run Siftlist as that user.\n";
}

// Has no leading line end, because it continues a message that already ended its line;
// failKeptAside stores it in Failure::after.
std::string replacedFileKeptLine(std::string_view path) {
  return "  The replaced file is kept as " + std::string(path) + "\n";
}

// The path ends the text with no line end. failureText supplies one when a refusal line has to
// follow.
std::string pcboardDatUnopenedMessage(std::string_view path) {
  return "\n Error opening PCBOARD.DAT File.\n" + std::string(path);
}

std::string errorOpeningMessage(std::string_view name) {
  return "\n Error opening " + std::string(name) + ".\n";
}

// Here "Error:" has no blank before it and is in mixed case, unlike errorLine's prefix, so that
// helper cannot produce these bytes.
std::string couldNotOpenListMessage(std::string_view name) {
  return "\nError: Could not open " + std::string(name) + ".\n";
}

// `line` is joined straight to "file" with no blank between: "%IDX" gives "index file%IDX.".
std::string couldNotOpenIndexMessage(std::string_view line) {
  return "\nERROR: Could not open index file" + std::string(line) + ".\n";
}

std::string couldNotLocatePathFileMessage(std::string_view name) {
  return "\n ERROR: Could not locate path file: " + std::string(name) +
         ".\n        File must be in the current directory or in the DOS path.\n";
}

std::string errorOpeningInputMessage(std::string_view name) {
  return "\n Error opening input file: " + std::string(name);
}

// The count is unsigned, so even 4294967295 prints as a positive number. Neither a leading nor a
// closing line end is added.
std::string sortOutOfMemoryMessage(std::uint32_t freeMemory) {
  return "Error: Out of memory.  Core left=" + std::to_string(freeMemory);
}

// Starts with a blank but no line end, so it continues whatever line the output is on.
std::string invalidArgumentMessage(std::string_view argument) {
  return " Error: Invalid command line argument, " + std::string(argument) + ".\n";
}

// The caller must already have ended the line before it, as failureText does. "/bbs/x" with
// "Permission denied" gives "  /bbs/x: Permission denied\n".
std::string refusalLine(std::string_view hostPath, std::string_view reason) {
  return "  " + std::string(hostPath) + ": " + std::string(reason) + "\n";
}

std::string namedInLine(std::string_view name) { return "  named in " + std::string(name) + "\n"; }

// A bare phrase without indent or line end, fit to be the `reason` of refusalLine, which adds
// both.
std::string givesNoNameReason(int line) {
  return "line " + std::to_string(line) + " gives no name";
}

}  // namespace siftlist
