#pragma once
// A PostScript Type 1 font travels through the service as one resource path, the metrics path and
// the outline path joined by "|" (SplitFilePair, common/utils/filepair.h), and is entered in the
// system's Type 1 font registration as a list of strings: "T", the metrics file and the outline
// file, each a bare file name when it lies in the system's fonts folder.
#include <string>
#include <vector>

#include "common/utils/filepair.h"

namespace vm {

// The registration's strings as a path. Two entries: the first entry with the fonts folder put in
// front of a bare name, followed, with aBothFiles, by "|" and the second entry treated alike.
// Three entries whose first is "T" (any case): the same with the second and third. Any other list
// gives false (aPath untouched).
bool Type1RegValueToPaths(const std::vector<std::string>& aValue, std::string& aPath, bool aBothFiles);
// A pair path as the registration's strings "T", metrics file, outline file (fonts-folder paths
// made bare); true. A path that is not a pair gives false and leaves aValue untouched.
bool PathsToType1RegValue(const std::string& aPath, std::vector<std::string>& aValue);

}  // namespace vm
