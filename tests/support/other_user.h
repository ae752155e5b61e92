// Files made by another user, for the tests of what the driver and cfgtool
// take from a directory every user may write to (mode 1777, as /tmp). Only
// root can act as another user: tests skip without it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

// The user (and group) the files are made as: nobody.
inline constexpr uid_t kOtherUser = 65534;

// Whether this process can make files as kOtherUser; when not, the text a
// test skips with.
bool canActAsOtherUser();
inline constexpr const char* kNeedsRoot =
    "needs root: the files of another user are made as user 65534 (run the tests as root, as CI does)";

// `dir` made anew, or its mode set, as a directory every user may write
// to, where only a file's owner may remove or rename it: mode 1777.
void makeSharedDirectory(const std::filesystem::path& dir);

// In a child process running as kOtherUser (its group too, no other
// groups, umask 0): creates `path` (it must not exist, and its directory
// must let that user write: makeSharedDirectory) holding `text`, with
// `mode`. True when it did.
bool makeFileAsOtherUser(const std::filesystem::path& path, const std::string& text, mode_t mode);
// The same for a FIFO.
bool makeFifoAsOtherUser(const std::filesystem::path& path, mode_t mode);
